// The length of an MPEG audio stream (MP3, MP2, MP1) counted frame by frame.
//
// In: an open regular file and the offset where its stream starts (after any
// ID3v2 tags). Out: the samples of every frame up to the end of the stream, at
// the stream's rate; nothing when the bytes are not such a stream. For a file
// whose first frame states no frame count (no Xing/Info/VBRI header, or one
// that counts more than the file holds). Counted by hand because libavformat
// measures such a file only by demuxing and parsing every packet to the end,
// checksums included; reading the four bytes of each frame header is enough.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "media/media_file.h"
#include "media/media_headers.h"

namespace kelvaron {

// The fields of one MPEG audio frame header that fix its place in a stream.
struct MpegAudioFrame {
    std::int64_t bytes = 0;    // the whole frame, header included
    std::int64_t samples = 0;  // a channel's samples the frame holds
    std::int64_t rate = 0;
    int version = 0;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    int layer = 0;    // 1: layer III, 2: layer II, 3: layer I
    bool mono = false;
    // Frames of one stream share sync, version, layer and sample rate.
    bool SameStream(const MpegAudioFrame& other) const noexcept {
        return version == other.version && layer == other.layer && rate == other.rate;
    }
};

// The frame whose 4-byte header starts h; nothing for a reserved version,
// layer, rate or emphasis, a bad bitrate, or free format (no stated bitrate,
// so no frame size).
std::optional<MpegAudioFrame> ReadMpegAudioHeader(const std::uint8_t* h);

// The offset where a stream's frames end: the file's size less an ID3v1 tag
// and an APEv2 tag at its end.
std::int64_t MpegAudioEnd(const MediaFile& file);

// The frames of the stream from start to MpegAudioEnd. The stream must begin
// within kMaxLeadingJunk bytes of start with kSyncFrames frames in a row (or
// all of a shorter stream), so random bytes are not taken for audio; after a
// damaged stretch counting goes on at the next such run within
// kMaxLeadingJunk, and ends without one. A first frame holding a Xing, Info or
// VBRI header is not audio and is not counted. Nothing when the deadline
// passes.
std::optional<SampleCount> Mp3FrameLength(const MediaFile& file, std::int64_t start,
                                          std::chrono::steady_clock::time_point deadline);

inline constexpr int kSyncFrames = 4;
inline constexpr std::int64_t kMaxLeadingJunk = 64 * 1024;

}  // namespace kelvaron
