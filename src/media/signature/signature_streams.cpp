#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "media/formats/adts/adts_frames.h"
#include "media/formats/mpeg_audio/mpeg_audio_header.h"
#include "media/signature/signature_rules.h"

namespace kelvaron::signature {
namespace {

using namespace std::string_view_literals;

// --- Frames of headerless streams -----------------------------------------

// The size of the MPEG audio frame whose header starts at, as libavformat's
// probe takes it (no check of the emphasis); 0 for none or free format.
std::size_t MpegAudioFrameSize(Bytes head, std::size_t at) {
    if (at + 4 > head.size()) {
        return 0;
    }
    const auto frame = ReadMpegAudioFields(head.data() + at);
    return frame ? static_cast<std::size_t>(frame->bytes) : 0;
}

// The size of an ADTS frame at at (12-bit sync, layer 0), 0 for none.
std::size_t AdtsFrameSize(Bytes head, std::size_t at) {
    // The probe reads the length from the first 6 bytes; the seventh only
    // counts blocks.
    std::array<std::uint8_t, kAdtsHeaderBytes> h{};
    if (at + 6 > head.size()) {
        return 0;
    }
    std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(at),
                std::min(h.size(), head.size() - at), h.begin());
    AdtsHeader header;
    return ReadAdtsFields(h.data(), header) && header.length >= 7
               ? static_cast<std::size_t>(header.length)
               : 0;
}

// The size of a LOAS frame at at (11-bit sync), 0 for none.
std::size_t LoasFrameSize(Bytes head, std::size_t at) {
    if (at + 3 > head.size() || head[at] != 0x56 || (head[at + 1] & 0xE0) != 0xE0) {
        return 0;
    }
    const std::size_t size = (((head[at + 1] & 0x1FU) << 8) | head[at + 2]) + 3;
    return size >= 7 ? size : 0;
}

// Whether count frames follow one another from at, each where the one before
// it ends (the last may run past the window, as the probes allow).
template <typename FrameSize>
bool FramesInARow(Bytes head, std::size_t at, int count, FrameSize frameSize) {
    for (int i = 0; i < count; ++i) {
        if (at >= head.size()) {
            return false;
        }
        const std::size_t size = frameSize(head, at);
        if (size == 0) {
            return false;
        }
        at += size;
    }
    return true;
}

// The AC-3 or E-AC-3 frame sizes a header at at may state (bytes), both
// byte orders' headers read as the probe reads them.
bool Ac3FramesInARow(Bytes head, std::size_t at) {
    if (at + 8 > head.size()) {
        return false;
    }
    std::array<std::uint8_t, 8> h{};
    const bool swapped = head[at] == 0x77 && head[at + 1] == 0x0B;
    if (!swapped && !(head[at] == 0x0B && head[at + 1] == 0x77)) {
        return false;
    }
    for (std::size_t i = 0; i < h.size(); ++i) {
        h[i] = head[at + (swapped ? i ^ 1 : i)];
    }
    const std::uint32_t fscod = h[4] >> 6;
    const std::uint32_t frmsizecod = h[4] & 0x3F;
    std::size_t sizes[2] = {0, (((h[2] & 7U) << 8) | h[3]) * 2U + 2U};
    if (fscod < 3 && frmsizecod < 38) {
        static constexpr std::uint16_t kKbps[19] = {
            32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
        const std::uint32_t kbps = kKbps[frmsizecod / 2];
        const std::uint32_t words = fscod == 0   ? kbps * 2
                                    : fscod == 1 ? kbps * 320 / 147 + (frmsizecod & 1)
                                                 : kbps * 3;
        sizes[0] = words * 2;
    }
    for (const std::size_t size : sizes) {
        if (size < 7) {
            continue;
        }
        std::size_t next = at + size;
        // The probe steps over 16-byte blocks that start 01 10 between frames.
        if (At(head, next, "\x01\x10"sv)) {
            next += 16;
        }
        if (next + 2 <= head.size() && ((head[next] == 0x0B && head[next + 1] == 0x77) ||
                                        (head[next] == 0x77 && head[next + 1] == 0x0B))) {
            return true;
        }
    }
    return false;
}

bool HeaderlessFrames(Bytes head) {
    for (std::size_t at = 0; at + 2 <= head.size(); ++at) {
        const std::uint8_t b = head[at];
        if (b == 0xFF && (head[at + 1] & 0xE0) == 0xE0 &&
            (FramesInARow(head, at, 3, MpegAudioFrameSize) ||
             FramesInARow(head, at, 3, AdtsFrameSize))) {
            return true;
        }
        if (b == 0x56 && FramesInARow(head, at, 3, LoasFrameSize)) {
            return true;
        }
        if ((b == 0x0B || b == 0x77) && Ac3FramesInARow(head, at)) {
            return true;
        }
    }
    return false;
}

// MPEG-TS packets of 188, 192 or 204 bytes: seven sync bytes at one place in
// the packet period, the fewest libavformat's probe takes at a name's score.
bool TransportPackets(Bytes head) {
    static constexpr std::array<std::size_t, 3> kPeriods{188, 192, 204};
    std::array<std::array<std::uint8_t, 204>, 3> hits{};
    for (auto at = std::find(head.begin(), head.end(), 0x47); at != head.end();
         at = std::find(at + 1, head.end(), 0x47)) {
        const auto offset = static_cast<std::size_t>(at - head.begin());
        for (std::size_t i = 0; i < kPeriods.size(); ++i) {
            if (++hits[i][offset % kPeriods[i]] >= 7) {
                return true;
            }
        }
    }
    return false;
}

// DV DIF sections, as libavformat's probe finds them.
bool DvSections(Bytes head) {
    for (std::size_t at = 0; at + 4 <= head.size(); ++at) {
        if (head[at] != 0x1F && head[at] != 0xFF) {
            continue;
        }
        const std::uint32_t word = Be32(head, at);
        if ((word & 0xFF07FF7FU) == 0x1F07003FU || word == 0xFF3F0701U) {
            return true;
        }
    }
    return false;
}

// H.263 picture start codes (byte-aligned, 00 00 8x): libavformat's probe
// wants four at least.
bool H263StartCodes(Bytes head) {
    int codes = 0;
    for (std::size_t at = 0; at + 3 <= head.size(); ++at) {
        if (head[at] == 0 && head[at + 1] == 0 && (head[at + 2] & 0xFC) == 0x80 && ++codes >= 2) {
            return true;
        }
    }
    return false;
}

// H.261 start codes (15 zero bits, a one, a group number), counted as
// libavformat's probe counts them: a group whose number follows the one
// before is valid. The probe wants more than 2 x invalid + 6 valid ones; this
// takes more than 2 x invalid + 2.
bool H261StartCodes(Bytes head) {
    static constexpr std::array<int, 16> kNextCif{1, 2,  3,  4,  5, 6,  7,  8,
                                                  9, 10, 11, 12, 0, 16, 16, 16};
    static constexpr std::array<int, 16> kNextQcif{1,  3,  16, 5,  16, 0,  16, 16,
                                                   16, 16, 16, 16, 16, 16, 16, 16};
    int valid = 0;
    int invalid = 0;
    int next = 0;
    bool cif = false;
    for (std::size_t at = 0; at + 1 < head.size(); ++at) {
        if (head[at] != 0 || head[at + 1] == 0) {
            continue;
        }
        const int shift = std::bit_width(head[at + 1]) - 1;
        std::uint64_t word = 0;
        const std::size_t from = at == 0 ? 0 : at - 1;
        for (std::size_t i = 0; i < 8; ++i) {
            word = (word << 8) | (from + i < head.size() ? head[from + i] : 0);
        }
        const auto code = static_cast<std::uint32_t>(word >> (24 + shift));
        if ((code & 0xFFFF0000U) != 0x10000U) {
            continue;
        }
        const auto group = static_cast<int>((code >> 12) & 0xF);
        if (group == 0) {
            cif = (code & 8) != 0;
        }
        (group == next ? valid : invalid)++;
        next = cif ? kNextCif[static_cast<std::size_t>(group)]
                   : kNextQcif[static_cast<std::size_t>(group)];
    }
    return valid > 2 * invalid + 2;
}

// MPEG start codes (00 00 01): every probe of a stream built of them (program
// streams; MPEG-1/2/4, H.264, HEVC, VC-1, AVS and CAVS video) wants two at
// least (a sequence or parameter set, then a picture).
bool MpegStartCodes(Bytes head) {
    static constexpr std::string_view kCode = "\x00\x00\x01"sv;
    const auto* begin = reinterpret_cast<const char*>(head.data());
    const std::string_view bytes(begin, head.size());
    const std::size_t first = bytes.find(kCode);
    return first != std::string_view::npos &&
           bytes.find(kCode, first + 1) != std::string_view::npos;
}

// Raw GSM: a frame of 33 bytes, each starting with the nibble D.
bool GsmFrames(Bytes head) {
    int valid = 0;
    int invalid = 0;
    for (std::size_t at = 0; at + 33 <= head.size(); at += 33) {
        ((head[at] & 0xF0) == 0xD0 ? valid : invalid)++;
    }
    return valid > 4 && valid > invalid;
}

}  // namespace

bool HeaderlessStream(Bytes head) {
    return HeaderlessFrames(head) || TransportPackets(head) || DvSections(head) ||
           MpegStartCodes(head) || H263StartCodes(head) || H261StartCodes(head) || GsmFrames(head);
}

}  // namespace kelvaron::signature
