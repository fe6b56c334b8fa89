// The header of ASF files (WMA, WMV) against libavformat opening the same
// bytes: the shapes ffmpeg writes measure the same milliseconds without the
// module, and what the reader does not take is measured as libavformat
// measures it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/formats/asf/asf_length.h"
#include "media/formats/made_files.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

using AsfHeaders = testing::MadeFiles;

const std::string_view kAsfFileProperties(
    "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
const std::string_view kAsfStreamProperties(
    "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16);
const std::string_view kAsfHeaderExtension(
    "\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16);
const std::string_view kAsfTags("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50",
                                16);
const std::string_view kAsfCodecList(
    "\x40\x52\xD1\x86\x1D\x31\xD0\x11\xA3\xA4\x00\xA0\xC9\x03\x48\xF6", 16);

std::uint64_t GetLe(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    }
    return value;
}

void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// An ASF object's offset: the first one with the GUID among the Header
// Object's children and the Header Extension's, as they lie in the file.
std::size_t AsfObject(const std::vector<std::uint8_t>& bytes, std::string_view guid) {
    std::size_t at = 30;
    while (at + 24 <= bytes.size()) {
        const std::string_view here(reinterpret_cast<const char*>(&bytes[at]), 16);
        if (here == guid) {
            return at;
        }
        at += here == kAsfHeaderExtension ? 46 : static_cast<std::size_t>(GetLe(bytes, at + 16, 8));
    }
    ADD_FAILURE() << "no such object";
    return 0;
}

// Replaces the ASF object at `at` (none: an insertion there) with `object`,
// and the sizes the header states (its own, the Header Extension's when the
// object is among its children, the file's) with the new ones.
void ReplaceAsfObject(std::vector<std::uint8_t>& bytes, std::size_t at,
                      const std::vector<std::uint8_t>& object, bool insert = false) {
    const std::size_t size = insert ? 0 : static_cast<std::size_t>(GetLe(bytes, at + 16, 8));
    const std::size_t extension = AsfObject(bytes, kAsfHeaderExtension);
    const std::uint64_t extensionSize = GetLe(bytes, extension + 16, 8);
    if (at > extension &&
        (at < extension + extensionSize || (insert && at == extension + extensionSize))) {
        PutLe(bytes, extension + 16, extensionSize - size + object.size(), 8);
        PutLe(bytes, extension + 42, extensionSize - size + object.size() - 46, 4);
    }
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    bytes.erase(begin, begin + static_cast<std::ptrdiff_t>(size));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), object.begin(), object.end());
    PutLe(bytes, 16, GetLe(bytes, 16, 8) - size + object.size(), 8);
    PutLe(bytes, AsfObject(bytes, kAsfFileProperties) + 40, bytes.size(), 8);
}

// Where a new child of the Header Extension goes: after its last.
std::size_t AsfExtensionEnd(const std::vector<std::uint8_t>& bytes) {
    const std::size_t extension = AsfObject(bytes, kAsfHeaderExtension);
    return extension + static_cast<std::size_t>(GetLe(bytes, extension + 16, 8));
}

std::vector<std::uint8_t> AsfObjectOf(std::string_view guid,
                                      const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> object(guid.begin(), guid.end());
    object.resize(24);
    PutLe(object, 16, 24 + body.size(), 8);
    object.insert(object.end(), body.begin(), body.end());
    return object;
}

void Put16(std::vector<std::uint8_t>& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// An Extended Content Description Object of one descriptor.
std::vector<std::uint8_t> AsfDescriptor(std::string_view name, std::uint16_t type,
                                        const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> body{1, 0};  // one descriptor
    Put16(body, name.size() * 2 + 2);
    for (const char c : name) {
        Put16(body, static_cast<unsigned char>(c));
    }
    Put16(body, 0);
    Put16(body, type);
    Put16(body, value.size());
    body.insert(body.end(), value.begin(), value.end());
    return AsfObjectOf(kAsfTags, body);
}

// A WM/Picture value: a front cover of image/jpeg, no description, and the
// picture's bytes (a JPEG's start and filler).
std::vector<std::uint8_t> AsfPicture() {
    std::vector<std::uint8_t> value{3, 200, 0, 0, 0};
    for (const char c : std::string_view("image/jpeg")) {
        value.insert(value.end(), {static_cast<std::uint8_t>(c), 0});
    }
    value.insert(value.end(), {0, 0, 0, 0, 0xFF, 0xD8, 0xFF, 0xE0});
    value.resize(value.size() + 196, 0x11);
    return value;
}

// An Extended Stream Properties Object for a stream: its data bitrate, a
// stream name, a payload extension system whose data has the given length,
// and the Stream Properties Object it may embed.
std::vector<std::uint8_t> AsfExtendedStream(unsigned number, std::uint32_t bitRate,
                                            std::uint32_t extensionLength,
                                            const std::vector<std::uint8_t>& embedded = {}) {
    std::vector<std::uint8_t> body(64);
    PutLe(body, 16, bitRate, 4);
    PutLe(body, 48, number, 2);
    PutLe(body, 52, 400'000, 8);  // 40 ms a frame
    PutLe(body, 60, 1, 2);        // one name
    PutLe(body, 62, 1, 2);        // one payload extension system
    body.insert(body.end(), {9, 0, 4, 0, 'N', 0, 0, 0});
    body.resize(body.size() + 16, 0x50);  // its GUID
    Put16(body, 2);
    body.insert(body.end(), {0, 0, 0, 0});
    PutLe(body, body.size() - 4, extensionLength, 4);
    body.resize(body.size() + std::min<std::size_t>(extensionLength, 64));
    body.insert(body.end(), embedded.begin(), embedded.end());
    const std::string_view guid("\xCB\xA5\xE6\x14\x72\xC6\x32\x43\x83\x99\xA9\x69\x52\x06\x5B\x5A",
                                16);
    return AsfObjectOf(guid, body);
}

// Moves a WMV's audio stream (the second) into an Extended Stream Properties
// Object among the Header Extension's children.
void EmbedAudioStream(std::vector<std::uint8_t>& b) {
    const std::size_t video = AsfObject(b, kAsfStreamProperties);
    const std::size_t audio = video + static_cast<std::size_t>(GetLe(b, video + 16, 8));
    const auto begin = b.begin() + static_cast<std::ptrdiff_t>(audio);
    const std::vector<std::uint8_t> stream(
        begin, begin + static_cast<std::ptrdiff_t>(GetLe(b, audio + 16, 8)));
    ReplaceAsfObject(b, audio, {});
    ReplaceAsfObject(b, AsfExtensionEnd(b), AsfExtendedStream(2, 0, 8, stream), true);
}

// The header of ASF files as ffmpeg writes them, in the shapes users have
// (WMA 1 and 2 at several rates and bitrates, mono, WMV with WMA, MP3 or PCM
// audio, cover art, tags), against libavformat opening the same file: the
// same milliseconds, and the probe gives them without the module.
TEST_F(AsfHeaders, AgreeWithLibavformat) {
    const std::string tone = " -f lavfi -i sine=f=440:r=";
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=";
    const auto withStreamType = [](std::string_view type) {
        return [type](std::vector<std::uint8_t>& b) {
            const std::size_t audio = AsfObject(b, kAsfStreamProperties);
            std::copy(type.begin(), type.end(),
                      b.begin() + static_cast<std::ptrdiff_t>(audio) + 24);
        };
    };
    const struct {
        const char* name;
        std::string arguments;
        std::function<void(std::vector<std::uint8_t>&)> change = nullptr;
    } rows[] = {
        {"wmav2.wma", tone + "44100:d=3.3 -ac 2 -c:a wmav2 -b:a 128k -metadata title=T"},
        {"wmav2 mono 22k.wma", tone + "22050:d=2.1 -ac 1 -c:a wmav2 -b:a 32k"},
        {"wmav2 48k long.wma", tone + "48000:d=61.5 -ac 2 -c:a wmav2 -b:a 192k"},
        {"wmav1.wma", tone + "44100:d=2.25 -ac 2 -c:a wmav1 -b:a 64k"},
        {"wmav1 mono 11k.wma", tone + "11025:d=4.04 -ac 1 -c:a wmav1 -b:a 24k"},
        {"wmav2 8k.wma", tone + "8000:d=1.7 -ac 1 -c:a wmav2 -b:a 24k"},
        {"tags.wma", tone + "44100:d=2 -c:a wmav2 -metadata artist=Ärtist -metadata album=A "
                            "-metadata genre=G -metadata track=3 -metadata date=2001"},
        {"wmv2.wmv", video + "25:d=2" + tone + "44100:d=2.5 -c:v wmv2 -c:a wmav2"},
        {"wmv1 alone.wmv", video + "30:d=3.2 -c:v wmv1"},
        {"msmpeg4 mp3.asf", video + "25:d=2.4" + tone + "44100:d=2 -c:v msmpeg4 -c:a libmp3lame"},
        {"pcm.asf", tone + "44100:d=2 -c:a pcm_s16le -f asf"},
        {"pcm u8 mono.asf", tone + "8000:d=1.5 -ac 1 -c:a pcm_u8 -f asf"},
        {"pcm mono 22k.asf", tone + "22050:d=1.25 -ac 1 -c:a pcm_s16le -f asf"},
        {"mjpeg picture as video.wma",
         video + "1:d=1 -frames:v 1 -c:v mjpeg -f image2pipe - | ff -i - " + tone +
             "44100:d=2.2 -map 1 -map 0 -c:a wmav2 -c:v copy -disposition:v attached_pic"},
        // A cover picture among the tags: a stream that does not play.
        {"cover picture.wma", tone + "44100:d=2.3 -c:a wmav2",
         [](auto& b) {
             ReplaceAsfObject(b, AsfObject(b, kAsfTags),
                              AsfDescriptor("WM/Picture", 1, AsfPicture()));
         }},
        // A data bitrate from the Header Extension for video, which states none.
        {"video bitrate.wmv", video + "25:d=2.2" + tone + "22050:d=2 -c:v wmv2 -c:a wmav2",
         [](auto& b) {
             ReplaceAsfObject(b, AsfExtensionEnd(b), AsfExtendedStream(1, 300'000, 2), true);
         }},
        {"embedded stream.wmv", video + "25:d=1.8" + tone + "44100:d=2.1 -c:v wmv2 -c:a wmav2",
         EmbedAudioStream},
        // A command stream beside video plays nothing.
        {"command.wmv", video + "25:d=2.6" + tone + "44100:d=1 -c:v wmv2 -c:a wmav2",
         withStreamType({"\xC0\xCF\xDA\x59\xE6\x59\xD0\x11\xA3\xAC\x00\xA0\xC9\x03\x48\xF6", 16})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Make(row.name, row.arguments);
        if (row.change) {
            auto bytes = ReadBytes(path);
            row.change(bytes);
            WriteBytes(path, bytes);
        }
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const auto stated = AvformatLengthMilliseconds(*file, path, "asf");
        const auto header = AsfLengthMilliseconds(*file);
        ASSERT_TRUE(stated);
        ASSERT_TRUE(header);
        EXPECT_EQ(*header, *stated);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *header * 10);
    }
}

// ASF files whose header this reader does not take, each measured by the
// probe as libavformat measures it: a broadcast file, stated sizes other than
// the real one (a file cut short, one grown), damaged fields and sizes, DRM,
// a stream type libavformat refuses, and a length the bytes cannot hold.
TEST_F(AsfHeaders, ThoseItDoesNotTakeAreLeftToLibavformat) {
    const fs::path source =
        Make("source.wma", "-f lavfi -i sine=f=440:r=44100:d=3 -c:a wmav2 -b:a 96k");
    const std::vector<std::uint8_t> original = ReadBytes(source);
    const auto fileProperties = [&](std::size_t offset, std::uint64_t value, int count) {
        return [=](std::vector<std::uint8_t>& b) {
            PutLe(b, AsfObject(b, kAsfFileProperties) + offset, value, count);
        };
    };
    const std::vector<std::uint8_t> wmv =
        ReadBytes(Make("source.wmv",
                       "-f lavfi -i testsrc=size=64x48:rate=25:d=2 -f lavfi -i "
                       "sine=r=44100:d=2 -c:v wmv2 -c:a wmav2"));
    const std::vector<std::uint8_t> extensible = ReadBytes(
        Make("pcm 24-bit.asf", "-f lavfi -i sine=r=48000:d=1.25 -ac 2 -c:a pcm_s24le -f asf"));
    const struct {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
    } rows[] = {
        {"WAVEFORMATEXTENSIBLE (24-bit PCM)", [&](auto& b) { b = extensible; }},
        {"broadcast flag", fileProperties(88, 3, 4)},
        {"video bitrate the bytes cannot hold",
         [&](auto& b) {
             b = wmv;
             ReplaceAsfObject(b, AsfExtensionEnd(b), AsfExtendedStream(1, 0xFFFF'FFFF, 2), true);
         }},
        {"payload extension of 2^31 bytes",
         [&](auto& b) {
             b = wmv;
             ReplaceAsfObject(b, AsfExtensionEnd(b), AsfExtendedStream(1, 0, 0x8000'0000), true);
         }},
        {"stream properties embedded past their object",
         [&](auto& b) {
             b = wmv;
             EmbedAudioStream(b);
             const std::size_t extended =
                 AsfExtensionEnd(b) -
                 static_cast<std::size_t>(GetLe(b, AsfObject(b, kAsfHeaderExtension) + 16, 8)) + 46;
             PutLe(b, extended + 16, GetLe(b, extended + 16, 8) - 1, 8);
         }},
        {"stated size one byte more", fileProperties(40, original.size() + 1, 8)},
        {"cut short by a packet", [](auto& b) { b.resize(b.size() - 3200); }},
        {"cut within the header",
         [&](auto& b) { b.resize(AsfObject(b, kAsfStreamProperties) + 40); }},
        {"grown by a tag after the data", [](auto& b) { b.insert(b.end(), 128, 'T'); }},
        {"play time shorter than the preroll", fileProperties(64, 20'000'000, 8)},
        {"play time of all ones", fileProperties(64, ~std::uint64_t{0}, 8)},
        {"a day in 40 kB", fileProperties(64, 864'000'000'000, 8)},
        {"header size past the end", [](auto& b) { PutLe(b, 16, 1 << 20, 8); }},
        {"header size short of its children", [](auto& b) { PutLe(b, 16, 200, 8); }},
        {"stream object past the header",
         [](auto& b) { PutLe(b, AsfObject(b, kAsfStreamProperties) + 16, 5000, 8); }},
        {"object smaller than its head",
         [](auto& b) { PutLe(b, AsfObject(b, kAsfCodecList) + 16, 20, 8); }},
        {"sample rate 0", [](auto& b) { PutLe(b, AsfObject(b, kAsfStreamProperties) + 82, 0, 4); }},
        {"bytes a second of 2^31",
         [](auto& b) { PutLe(b, AsfObject(b, kAsfStreamProperties) + 86, 0x8000'0000, 4); }},
        {"audio format 0x0002 (ADPCM)",
         [](auto& b) { PutLe(b, AsfObject(b, kAsfStreamProperties) + 78, 2, 2); }},
        {"unknown stream type",
         [](auto& b) { b.at(AsfObject(b, kAsfStreamProperties) + 24) ^= 0xFF; }},
        {"an ID3 tag among the tags",
         [](auto& b) {
             std::vector<std::uint8_t> id3{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
             id3.resize(30);
             ReplaceAsfObject(b, AsfObject(b, kAsfTags), AsfDescriptor("ID3", 1, id3));
         }},
        {"content encryption object",
         [](auto& b) {
             const std::string_view drm(
                 "\xFB\xB3\x11\x22\x23\xBD\xD2\x11\xB4\xB7\x00\xA0\xC9\x55\xFC\x6E", 16);
             std::copy(drm.begin(), drm.end(),
                       b.begin() + static_cast<std::ptrdiff_t>(AsfObject(b, kAsfCodecList)));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint8_t> bytes = original;
        row.change(bytes);
        const fs::path path = Folder() / "row.wma";
        WriteBytes(path, bytes);
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(AsfLengthMilliseconds(*file));
        const auto module = AvformatLengthMilliseconds(*file, path, "asf");
        EXPECT_EQ(ProbeMediaLength(path).Raw(), module.value_or(0) * 10);
    }
}

}  // namespace
}  // namespace kelvaron
