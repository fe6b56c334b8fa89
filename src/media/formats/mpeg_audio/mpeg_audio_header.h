// MPEG audio (layers I, II and III of MPEG 1, 2 and 2.5) frame headers and
// the header frames encoders put first (Xing/Info with a LAME tag, VBRI),
// decoded in one place for every reader that meets them: the stream reader,
// the transport stream reader and the signature check.
//
// In: the bytes of a frame header or of a whole frame. Out: its fields, or
// nothing for bytes that are not one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kelvaron {

// The fields of one MPEG audio frame header that fix its place in a stream.
struct MpegAudioFrame {
    std::int64_t bytes = 0;    // the whole frame, header included; 0 for free format
    std::int64_t samples = 0;  // a channel's samples the frame holds
    std::int64_t rate = 0;
    int version = 0;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    int layer = 0;    // 1: layer III, 2: layer II, 3: layer I
    bool mono = false;
    bool padded = false;
    // No stated bitrate: the frame's size shows only in where the next
    // frame's header starts.
    bool freeFormat = false;
    // An emphasis of the reserved value 2, which decoders refuse and
    // libavformat's probe does not look at.
    bool reservedEmphasis = false;
    // Frames of one stream share version, layer, sample rate and the
    // free-format bitrate or its absence.
    bool SameStream(const MpegAudioFrame& other) const noexcept {
        return version == other.version && layer == other.layer && rate == other.rate &&
               freeFormat == other.freeFormat;
    }
    // The bytes a frame's padding bit adds: a slot of 4 in layer I, else 1.
    std::int64_t PaddingBytes() const noexcept { return padded ? (layer == 3 ? 4 : 1) : 0; }
};

// The fields of the header whose 4 bytes start h: sync, a version, layer,
// bitrate and sample rate that are not reserved. A free-format frame
// (bitrate index 0) and a reserved emphasis are told, not refused.
std::optional<MpegAudioFrame> ReadMpegAudioFields(const std::uint8_t* h);

// The frame whose 4-byte header starts h, as decoders take it; nothing for a
// reserved version, layer, rate or emphasis, a bad bitrate, or free format
// (no stated bitrate, so no frame size).
std::optional<MpegAudioFrame> ReadMpegAudioHeader(const std::uint8_t* h);

// What the first frame of a stream says of the whole, when it is a Xing or
// Info header (layer III) or a VBRI header rather than audio.
struct MpegAudioInfo {
    std::int64_t frames = 0;  // the audio frames after this one; 0: not stated
    std::int64_t bytes = 0;   // the stream's bytes, this frame included; 0: not stated
    // The encoder delay and padding of a LAME tag (also written by FFmpeg).
    bool gapless = false;
    std::int64_t delay = 0;
    std::int64_t padding = 0;
};

// The offset in a frame of its Xing or Info header: after the side
// information, whose size depends on the version and the channels.
std::size_t XingOffset(const MpegAudioFrame& frame);

// Whether the bytes of frame (at least its first 40, or all of a shorter
// one) hold a Xing, Info or VBRI header.
bool IsInfoFrame(std::span<const std::uint8_t> bytes, const MpegAudioFrame& frame);

// The Xing/Info header and LAME tag in the bytes of frame (the whole frame);
// nothing when it holds none. A VBRI header is known by IsInfoFrame but
// states nothing here: its frame count is not what every reader takes.
std::optional<MpegAudioInfo> ReadMpegAudioInfo(std::span<const std::uint8_t> bytes,
                                               const MpegAudioFrame& frame);

// The samples a decoder outputs for a stream part of counted audio frames of
// samplesPerFrame each whose first frame said info: the LAME tag's delay and
// the decoder's own 529 samples removed at the start, and at the end the
// padding beyond those 529, when the stream ends where its count says. A
// part cut short plays what it holds; frames beyond the count play too.
std::int64_t PlayedSamples(std::int64_t counted, std::int64_t samplesPerFrame,
                           const std::optional<MpegAudioInfo>& info);

// Whether bytes repeat themselves with some period shorter than limit (every
// byte equal to the one period bytes on): a patterned file, which a stream
// of frames longer than the period cannot be.
bool RepeatsWithin(std::span<const std::uint8_t> bytes, std::size_t limit);

}  // namespace kelvaron
