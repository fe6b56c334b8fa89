// Where a FLAC stream's frames end, on streams written here frame by frame:
// variable block sizes (which the flac tool does not write), a stream whose
// encoder left the total 0, tags after the frames (ID3v1, APEv2), and a
// partial last frame whose samples hold a false frame header with a good
// CRC-8.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRate = 8000;

std::uint8_t Crc8(const Bytes& b) {
    unsigned crc = 0;
    for (const std::uint8_t byte : b) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        }
    }
    return static_cast<std::uint8_t>(crc);
}

std::uint16_t Crc16(const Bytes& b) {
    unsigned crc = 0;
    for (const std::uint8_t byte : b) {
        crc ^= unsigned{byte} << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

// A frame header of a 16-bit mono stream at the STREAMINFO rate: number is
// the first sample (variable) or the frame's number (fixed).
Bytes FrameHeader(bool variable, std::uint64_t number, std::uint32_t block) {
    Bytes h{0xFF, static_cast<std::uint8_t>(variable ? 0xF9 : 0xF8), 0x70, 0x08};
    if (number < 0x80) {
        h.push_back(static_cast<std::uint8_t>(number));
    } else {  // as UTF-8: a lead byte and continuations of 6 bits
        int more = 1;
        while (number >> (6 * more) >= (0x40u >> more)) {
            ++more;
        }
        h.push_back(static_cast<std::uint8_t>((0xFF00u >> (more + 1)) | (number >> (6 * more))));
        for (int i = more - 1; i >= 0; --i) {
            h.push_back(static_cast<std::uint8_t>(0x80 | ((number >> (6 * i)) & 0x3F)));
        }
    }
    h.push_back(static_cast<std::uint8_t>((block - 1) >> 8));
    h.push_back(static_cast<std::uint8_t>(block - 1));
    h.push_back(Crc8(h));
    return h;
}

// A whole frame of verbatim samples: the samples' bytes are given (twice the
// block) so that a test can hide a false header among them.
Bytes Frame(bool variable, std::uint64_t number, std::uint32_t block, Bytes samples = {}) {
    Bytes f = FrameHeader(variable, number, block);
    samples.resize(2 * block, 0x11);
    f.push_back(0x02);  // a verbatim subframe
    f.insert(f.end(), samples.begin(), samples.end());
    const std::uint16_t crc = Crc16(f);
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(static_cast<std::uint8_t>(crc));
    return f;
}

// "fLaC" and a last STREAMINFO block.
Bytes StreamInfo(std::uint32_t minBlock, std::uint32_t maxBlock, std::uint64_t total) {
    Bytes b{'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    const auto put = [&](std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    put(minBlock, 2);
    put(maxBlock, 2);
    put(0, 3);  // frame sizes unknown
    put(0, 3);
    // rate (20 bits), channels - 1 (3), bits - 1 (5), total (36)
    put(std::uint64_t{kRate} << 44 | std::uint64_t{15} << 36 | total, 8);
    b.insert(b.end(), 16, 0);  // MD5
    return b;
}

class FlacFrames : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-flac-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    double Measure(const Bytes& bytes) {
        WriteBytes(dir_ / "stream.flac", bytes);
        return ProbeMediaLength(dir_ / "stream.flac").ToDouble();
    }
    // The samples ffmpeg decodes from the same bytes.
    double Decoded() {
        const std::string command = "ffmpeg -v quiet -nostdin -i '" +
                                    (dir_ / "stream.flac").string() + "' -f s16le - | wc -c > '" +
                                    (dir_ / "out").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const Bytes out = ReadBytes(dir_ / "out");
        return std::stod(std::string(out.begin(), out.end())) / 2 / kRate;
    }
    fs::path dir_;
};

TEST_F(FlacFrames, VariableBlocksEndAtTheirLastWholeFrame) {
    const std::uint32_t blocks[] = {1000, 1500, 700, 2000};
    Bytes stream = StreamInfo(700, 2000, 5200);
    std::uint64_t sample = 0;
    std::size_t lastStart = 0;
    for (const std::uint32_t block : blocks) {
        lastStart = stream.size();
        const Bytes frame = Frame(true, sample, block);
        stream.insert(stream.end(), frame.begin(), frame.end());
        sample += block;
    }
    EXPECT_NEAR(Measure(stream), 5200.0 / kRate, 0.0005);
    EXPECT_NEAR(Decoded(), 5200.0 / kRate, 0.0005);
    // Cut within the last frame: the three before it play.
    Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(lastStart + 1000));
    EXPECT_NEAR(Measure(cut), 3200.0 / kRate, 0.0005);
    EXPECT_NEAR(Decoded(), 3200.0 / kRate, 0.0005);
    // Cut just after a frame: all before the cut play.
    cut.resize(lastStart);
    EXPECT_NEAR(Measure(cut), 3200.0 / kRate, 0.0005);
    // A total the encoder left 0, and an ID3v1 tag after the frames.
    Bytes unknown = stream;
    for (std::size_t i = 8 + 13; i < 8 + 18; ++i) {
        unknown[i] = i == 8 + 13 ? unknown[i] & 0xF0 : 0;
    }
    EXPECT_NEAR(Measure(unknown), 5200.0 / kRate, 0.0005);
    Bytes tagged = stream;
    Bytes tag(128, ' ');
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    tagged.insert(tagged.end(), tag.begin(), tag.end());
    EXPECT_NEAR(Measure(tagged), 5200.0 / kRate, 0.0005);
    // An APEv2 tag of 50 bytes of items between its header and footer, then
    // the ID3v1 tag.
    Bytes ape = stream;
    const auto apeBlock = [](std::uint8_t flags) {
        Bytes b{'A',     'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0,
                50 + 32, 0,   0,   0,   1,   0,   0,   0,   0,    0,    0, flags};
        b.resize(32, 0);
        return b;
    };
    const Bytes header = apeBlock(0xA0);
    const Bytes footer = apeBlock(0x80);
    ape.insert(ape.end(), header.begin(), header.end());
    ape.insert(ape.end(), 50, 'x');
    ape.insert(ape.end(), footer.begin(), footer.end());
    EXPECT_NEAR(Measure(ape), 5200.0 / kRate, 0.0005);
    ape.insert(ape.end(), tag.begin(), tag.end());
    EXPECT_NEAR(Measure(ape), 5200.0 / kRate, 0.0005);
}

TEST_F(FlacFrames, AFalseHeaderInAPartialFrameIsNotTaken) {
    constexpr std::uint32_t kBlock = 1024;
    Bytes stream = StreamInfo(kBlock, kBlock, 10 * kBlock);
    std::size_t lastStart = 0;
    for (std::uint32_t n = 0; n < 10; ++n) {
        // The last frame's samples hold the header of a frame 7 and a CRC-16
        // that proves it whole up to where the file will be cut.
        Bytes samples;
        if (n == 9) {
            samples = FrameHeader(false, 7, kBlock);
            samples.resize(40, 0x22);
            const std::uint16_t crc = Crc16(samples);
            samples.push_back(static_cast<std::uint8_t>(crc >> 8));
            samples.push_back(static_cast<std::uint8_t>(crc));
            samples.insert(samples.begin(), 100, 0x33);
        }
        lastStart = stream.size();
        const Bytes frame = Frame(false, n, kBlock, samples);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    EXPECT_NEAR(Measure(stream), 10.0 * kBlock / kRate, 0.0005);
    // Cut right after the false frame's CRC: 9 whole frames play.
    stream.resize(lastStart + FrameHeader(false, 9, kBlock).size() + 1 + 100 + 42);
    EXPECT_NEAR(Measure(stream), 9.0 * kBlock / kRate, 0.0005);
    EXPECT_NEAR(Decoded(), 9.0 * kBlock / kRate, 0.0005);
}

}  // namespace
}  // namespace kelvaron
