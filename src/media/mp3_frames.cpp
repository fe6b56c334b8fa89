#include "media/mp3_frames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "media/file_window.h"

namespace kelvaron {
namespace {

// Bitrates in kbit/s by bitrate index (1..14), for MPEG 1 layers I, II, III
// and for MPEG 2 and 2.5 layer I, then layers II and III.
constexpr std::array<std::array<std::int64_t, 15>, 5> kBitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
constexpr std::array<std::int64_t, 3> kRates{44100, 48000, 32000};

constexpr std::size_t kHeaderBytes = 4;
constexpr std::int64_t kSearchStep = 4096;

bool Tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 |
           std::uint32_t{p[0]};
}

// Walks the frames of one stream through a window of the file.
class FrameWalk {
public:
    FrameWalk(const MediaFile& file, std::int64_t end,
              std::chrono::steady_clock::time_point deadline)
        : window_(file, deadline), end_(end) {}

    bool TimedOut() const noexcept { return window_.TimedOut(); }

    // The frame at offset, like first when given; unless cutOff, it must lie
    // wholly before the end.
    std::optional<MpegAudioFrame> FrameAt(std::int64_t offset, const MpegAudioFrame* first,
                                          bool cutOff = false) {
        const auto h = window_.At(offset, kHeaderBytes);
        if (h.empty() || h[0] != 0xFF) {
            return std::nullopt;
        }
        auto frame = ReadMpegAudioHeader(h.data());
        if (!frame || (first != nullptr && !frame->SameStream(*first)) ||
            (!cutOff && frame->bytes > end_ - offset)) {
            return std::nullopt;
        }
        return frame;
    }

    // Whether kSyncFrames frames like the one at offset follow one another
    // from there, or such frames fill the stream to its end.
    bool RunAt(std::int64_t offset, const MpegAudioFrame* like) {
        const auto first = FrameAt(offset, like);
        if (!first) {
            return false;
        }
        std::int64_t at = offset + first->bytes;
        for (int n = 1; n < kSyncFrames && at != end_; ++n) {
            const auto next = FrameAt(at, &*first);
            if (!next) {
                return false;
            }
            at += next->bytes;
        }
        return true;
    }

    // The first offset in [from, from + kMaxLeadingJunk] where a run (of
    // frames like the given one) begins.
    std::optional<std::int64_t> FindRun(std::int64_t from, const MpegAudioFrame* like) {
        const std::int64_t last = std::min(from + kMaxLeadingJunk, end_ - 1);
        std::int64_t at = from;
        while (at <= last) {
            // Frames start at a byte 0xFF: the bytes between are skipped at once.
            const auto view = window_.At(
                at, static_cast<std::size_t>(std::min<std::int64_t>(kSearchStep, end_ - at)));
            if (view.empty()) {
                break;
            }
            const void* sync = std::memchr(view.data(), 0xFF, view.size());
            if (sync == nullptr) {
                at += static_cast<std::int64_t>(view.size());
                continue;
            }
            at += static_cast<const std::uint8_t*>(sync) - view.data();
            if (at > last) {
                break;
            }
            if (RunAt(at, like)) {
                return at;
            }
            ++at;
        }
        return std::nullopt;
    }

    // Whether the frame at offset holds a Xing, Info or VBRI header.
    bool IsTagFrame(std::int64_t offset, const MpegAudioFrame& frame) {
        const std::size_t sideInfo =
            frame.version == 3 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
        const std::size_t xing = kHeaderBytes + sideInfo;
        const std::size_t vbri = kHeaderBytes + 32;
        const auto bytes = window_.At(offset, static_cast<std::size_t>(frame.bytes));
        if (bytes.empty()) {
            return false;
        }
        return (frame.layer == 1 && xing + 4 <= bytes.size() &&
                (Tag(&bytes[xing], "Xing") || Tag(&bytes[xing], "Info"))) ||
               (vbri + 4 <= bytes.size() && Tag(&bytes[vbri], "VBRI"));
    }

    std::int64_t End() const noexcept { return end_; }

private:
    FileWindow window_;
    std::int64_t end_;
};

}  // namespace

std::optional<MpegAudioFrame> ReadMpegAudioHeader(const std::uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        (h[3] & 3) == 2) {
        return std::nullopt;
    }
    const std::size_t table = version == 3 ? static_cast<std::size_t>(3 - layer)
                              : layer == 3 ? 3
                                           : 4;
    const std::int64_t bitrate = kBitrates[table][static_cast<std::size_t>(bitrateIndex)] * 1000;
    const std::int64_t rate = kRates[static_cast<std::size_t>(rateIndex)] >> (version == 3   ? 0
                                                                              : version == 2 ? 1
                                                                                             : 2);
    MpegAudioFrame frame;
    frame.version = version;
    frame.layer = layer;
    frame.rate = rate;
    frame.mono = (h[3] >> 6) == 3;
    if (layer == 3) {
        frame.samples = 384;
        frame.bytes = (12 * bitrate / rate + padding) * 4;
    } else {
        frame.samples = layer == 1 && version != 3 ? 576 : 1152;
        frame.bytes = frame.samples / 8 * bitrate / rate + padding;
    }
    return frame;
}

std::int64_t MpegAudioEnd(const MediaFile& file) {
    std::int64_t end = file.Size();
    std::array<std::uint8_t, 3> id3v1{};
    if (end >= 128 && file.ReadAt(end - 128, id3v1) == id3v1.size() &&
        std::memcmp(id3v1.data(), "TAG", 3) == 0) {
        end -= 128;
    }
    // An APEv2 footer: "APETAGEX", version, the size of the items and the
    // footer, the item count, flags (bit 31: a header of 32 bytes precedes).
    std::array<std::uint8_t, 32> footer{};
    if (end >= 32 && file.ReadAt(end - 32, footer) == footer.size() &&
        std::memcmp(footer.data(), "APETAGEX", 8) == 0) {
        const std::int64_t size =
            std::int64_t{Le32(&footer[12])} + ((Le32(&footer[20]) & 0x80000000u) != 0 ? 32 : 0);
        if (size >= 32 && size <= end) {
            end -= size;
        }
    }
    return end;
}

std::optional<SampleCount> Mp3FrameLength(const MediaFile& file, std::int64_t start,
                                          std::chrono::steady_clock::time_point deadline) {
    FrameWalk walk(file, MpegAudioEnd(file), deadline);
    const auto synced = walk.FindRun(start, nullptr);
    if (!synced) {
        return std::nullopt;
    }
    std::int64_t at = *synced;
    const MpegAudioFrame first = *walk.FrameAt(at, nullptr);
    if (walk.IsTagFrame(at, first)) {
        at += first.bytes;
    }
    std::int64_t frames = 0;
    while (at < walk.End()) {
        // A last frame cut off by the end of the file still plays (in part),
        // as decoders and libavformat count it.
        if (const auto frame = walk.FrameAt(at, &first, true)) {
            ++frames;
            at += frame->bytes;
            continue;
        }
        if (walk.TimedOut()) {
            return std::nullopt;
        }
        const auto next = walk.FindRun(at + 1, &first);
        if (!next) {
            break;
        }
        at = *next;
    }
    if (walk.TimedOut()) {
        return std::nullopt;
    }
    return SampleCount{frames * first.samples, first.rate};
}

}  // namespace kelvaron
