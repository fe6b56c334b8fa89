#include "media/formats/mpeg_audio/mpeg_audio_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "media/bytes.h"
#include "media/file_window.h"

namespace kelvaron {
namespace {

constexpr std::int64_t kHeaderBytes = 4;
constexpr std::int64_t kSearchStep = 4096;
// Xing/Info headers end by 40 bytes into their frame, VBRI headers too.
constexpr std::int64_t kInfoHeadBytes = 40;
// Free-format frames: LAME writes up to 640 kbit/s, 2,880 bytes a frame at
// 32 kHz; the next header is looked for this far.
constexpr std::size_t kMinFreeFrameBytes = 24;
constexpr std::size_t kMaxFreeFrameBytes = 4096;
// The bytes of a stream's start looked at for a repeated pattern.
constexpr std::size_t kPatternWindow = 8192;

// Whether two free-format headers belong to one stream: all their fields but
// the padding, the private bit and the mode extension agree.
bool SameFreeHeader(const std::uint8_t* a, const std::uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1] && (a[2] & 0xFC) == (b[2] & 0xFC) &&
           (a[3] & 0xC0) == (b[3] & 0xC0);
}

// Walks the frames of one stream through a window of the file.
class FrameWalk {
public:
    FrameWalk(const MediaFile& file, std::int64_t end) : window_(file), end_(end) {}

    bool TimedOut() const noexcept { return window_.TimedOut(); }
    std::int64_t End() const noexcept { return end_; }

    // The frame at offset, like the given one when given; unless cutOff, it
    // must lie wholly before the end. info, when given, tells whether the
    // frame holds a Xing, Info or VBRI header.
    std::optional<MpegAudioFrame> FrameAt(std::int64_t offset, const MpegAudioFrame* like,
                                          bool cutOff = false, bool* info = nullptr) {
        const auto h = window_.At(offset, static_cast<std::size_t>(std::clamp<std::int64_t>(
                                              end_ - offset, kHeaderBytes,
                                              info != nullptr ? kInfoHeadBytes : kHeaderBytes)));
        if (h.empty() || h[0] != 0xFF) {
            return std::nullopt;
        }
        auto frame = Decoded(h.data());
        if (!frame || frame->reservedEmphasis || (like != nullptr && !like->SameStream(*frame))) {
            return std::nullopt;
        }
        if (frame->freeFormat) {
            const std::int64_t unpadded = like != nullptr ? like->bytes - like->PaddingBytes()
                                                          : FreeFrameBytes(offset, *frame);
            if (unpadded == 0) {
                return std::nullopt;
            }
            frame->bytes = unpadded + frame->PaddingBytes();
        }
        if (!cutOff && frame->bytes > end_ - offset) {
            return std::nullopt;
        }
        if (info != nullptr) {
            *info = IsInfoFrame(h.first(std::min(h.size(), static_cast<std::size_t>(frame->bytes))),
                                *frame);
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

    // The Xing/Info header of the frame at offset.
    std::optional<MpegAudioInfo> InfoAt(std::int64_t offset, const MpegAudioFrame& frame) {
        const auto bytes =
            window_.At(offset, static_cast<std::size_t>(std::min(frame.bytes, end_ - offset)));
        return ReadMpegAudioInfo(bytes, frame);
    }

    // The size of a tag (ID3v2, ID3v1, APEv2) that starts at offset, 0 for none.
    std::int64_t TagAt(std::int64_t offset) {
        const auto head =
            window_.At(offset, static_cast<std::size_t>(std::min<std::int64_t>(
                                   static_cast<std::int64_t>(kTagHeadBytes), end_ - offset)));
        return head.empty() ? 0 : TagBytes(head);
    }

    // Whether the bytes from offset repeat a pattern shorter than frame, or
    // (orWhole) one as long as it: frames that are copies of one another.
    bool PatternedAt(std::int64_t offset, const MpegAudioFrame& frame, bool orWhole) {
        const auto bytes =
            window_.At(offset, static_cast<std::size_t>(std::min<std::int64_t>(
                                   static_cast<std::int64_t>(kPatternWindow), end_ - offset)));
        return RepeatsWithin(bytes, static_cast<std::size_t>(frame.bytes + (orWhole ? 1 : 0)));
    }

private:
    // The header at h decoded, from the last header of its bitrate and
    // padding when it is the same: a stream repeats a few headers.
    std::optional<MpegAudioFrame> Decoded(const std::uint8_t* h) {
        const std::uint32_t header = Be32(h);
        Known& known = known_[(h[2] >> 1) & 0x1F];
        if (!known.valid || known.header != header) {
            known = Known{header, ReadMpegAudioFields(h), true};
        }
        return known.frame;
    }

    // The unpadded size of the free-format frame at offset: the distance to
    // the next header of its stream, where the one after that is found too
    // (or the stream ends); 0 for none.
    std::int64_t FreeFrameBytes(std::int64_t offset, const MpegAudioFrame& frame) {
        const auto view = window_.At(
            offset, static_cast<std::size_t>(std::min<std::int64_t>(
                        static_cast<std::int64_t>(2 * kMaxFreeFrameBytes + 8), end_ - offset)));
        for (std::size_t d = kMinFreeFrameBytes;
             d <= kMaxFreeFrameBytes && d + kHeaderBytes <= view.size(); ++d) {
            if (!SameFreeHeader(view.data(), view.data() + d)) {
                continue;
            }
            const auto second = ReadMpegAudioFields(view.data() + d);
            const std::int64_t unpadded = static_cast<std::int64_t>(d) - frame.PaddingBytes();
            const auto next = static_cast<std::size_t>(static_cast<std::int64_t>(d) + unpadded +
                                                       second->PaddingBytes());
            if (offset + static_cast<std::int64_t>(next) >= end_ ||
                (next + kHeaderBytes <= view.size() &&
                 SameFreeHeader(view.data(), view.data() + next))) {
                return unpadded;
            }
        }
        return 0;
    }

    struct Known {
        std::uint32_t header = 0;
        std::optional<MpegAudioFrame> frame;
        bool valid = false;
    };

    FileWindow window_;
    std::int64_t end_;
    std::array<Known, 32> known_{};
};

// What the parts of a stream play, each part counted from its first frame
// (a Xing/Info header or audio) to the next part.
class Parts {
public:
    // A new part of frames like stream, whose first frame said info.
    void Begin(const MpegAudioFrame& stream, std::optional<MpegAudioInfo> info) {
        Close();
        stream_ = stream;
        info_ = info;
        counted_ = 0;
        open_ = true;
    }
    void Count() noexcept { ++counted_; }

    SampleCount Total() {
        Close();
        if (mixedRates_) {
            return SampleCount{ticks_, kAllMpegRates};
        }
        return SampleCount{ticks_ / (kAllMpegRates / rate_), rate_};
    }

private:
    void Close() {
        if (!open_) {
            return;
        }
        open_ = false;
        mixedRates_ = mixedRates_ || (rate_ != 0 && rate_ != stream_.rate);
        rate_ = stream_.rate;
        ticks_ += PlayedSamples(counted_, stream_.samples, info_) * (kAllMpegRates / rate_);
    }

    MpegAudioFrame stream_;
    std::optional<MpegAudioInfo> info_;
    std::int64_t counted_ = 0;
    bool open_ = false;
    std::int64_t ticks_ = 0;  // at kAllMpegRates
    std::int64_t rate_ = 0;
    bool mixedRates_ = false;
};

// Counts the frames from at, where a run begins, to the end of the stream;
// covered gets the bytes of the frames. False when the deadline passes.
bool CountFrames(FrameWalk& walk, std::int64_t at, Parts& parts, std::int64_t& covered) {
    MpegAudioFrame stream = *walk.FrameAt(at, nullptr);
    parts.Begin(stream, std::nullopt);
    while (at < walk.End()) {
        // A last frame cut off by the end of the file still plays (in part),
        // as decoders and libavformat count it.
        bool info = false;
        if (const auto frame = walk.FrameAt(at, &stream, true, &info)) {
            if (info) {
                parts.Begin(stream, walk.InfoAt(at, *frame));
            } else {
                parts.Count();
            }
            covered += frame->bytes;
            at += frame->bytes;
            continue;
        }
        if (walk.TimedOut()) {
            return false;
        }
        // Tags between parts (ID3v1 after one, ID3v2 before the next), or a
        // part of another stream, start anew.
        std::int64_t tags = 0;
        for (int n = 0; n < 16; ++n) {
            const std::int64_t tag = walk.TagAt(at + tags);
            if (tag == 0) {
                break;
            }
            tags += tag;
        }
        std::optional<std::int64_t> next;
        if (tags > 0 || walk.RunAt(at, nullptr)) {
            next = walk.FindRun(at + tags, nullptr);
            if (next) {
                stream = *walk.FrameAt(*next, nullptr);
                parts.Begin(stream, std::nullopt);
            }
        } else {
            next = walk.FindRun(at + 1, &stream);
        }
        if (!next) {
            break;
        }
        at = *next;
    }
    return !walk.TimedOut();
}

}  // namespace

std::optional<SampleCount> Mp3GaplessLength(const MediaFile& file, std::int64_t start) {
    std::array<std::uint8_t, 256> f{};
    if (file.ReadAt(start, f) != f.size()) {
        return std::nullopt;
    }
    const auto frame = ReadMpegAudioHeader(f.data());
    if (!frame || frame->layer != 1) {
        return std::nullopt;
    }
    const auto info = ReadMpegAudioInfo(
        std::span(f).first(static_cast<std::size_t>(std::min<std::int64_t>(frame->bytes, 256))),
        *frame);
    // Only a stream that ends at the file's end (the tags there aside) is all
    // the count covers; the end is read only when the stream stops short.
    if (!info || info->frames == 0 || info->bytes == 0 ||
        (start + info->bytes != file.Size() && start + info->bytes != MpegAudioEnd(file))) {
        return std::nullopt;
    }
    // Even frames of the lowest bitrate (32 kbit/s for MPEG 1, 8 for 2 and
    // 2.5) cannot be fewer bytes than this: a larger count is damaged.
    const std::int64_t leastFrameBytes =
        (frame->version == 3 ? 144 * 32000 : 72 * 8000) / frame->rate;
    if (info->frames > info->bytes / leastFrameBytes) {
        return std::nullopt;
    }
    return SampleCount{PlayedSamples(info->frames, frame->samples, info), frame->rate};
}

std::optional<SampleCount> Mp3FrameLength(const MediaFile& file, std::int64_t start, bool framed) {
    FrameWalk walk(file, MpegAudioEnd(file));
    // The frames are counted to the end of the stream: said once the tags
    // at the end are read, whose read between the first windows would hide
    // their run from the kernel's read-ahead, and after junk once a run of
    // frames is found.
    if (framed) {
        file.ExpectReads(MediaFile::ReadPattern::kWholeFile);
    }
    const auto synced = walk.FindRun(start, nullptr);
    if (!synced) {
        return std::nullopt;
    }
    // After junk, the frames need more evidence: frame-like headers in a
    // periodic signal (a tone's samples in another container) chain into
    // copies of one frame, and sized only by that period, as free format.
    const bool junkLed = *synced > start;
    const MpegAudioFrame first = *walk.FrameAt(*synced, nullptr);
    if (walk.PatternedAt(*synced, first, junkLed) || (junkLed && first.freeFormat)) {
        return std::nullopt;
    }
    if (!framed) {
        file.ExpectReads(MediaFile::ReadPattern::kWholeFile);
    }
    Parts parts;
    std::int64_t covered = 0;
    if (!CountFrames(walk, *synced, parts, covered)) {
        return std::nullopt;
    }
    if (junkLed && covered * 2 <= walk.End() - start) {
        return std::nullopt;
    }
    return parts.Total();
}

}  // namespace kelvaron
