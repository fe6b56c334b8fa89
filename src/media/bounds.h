// The plausibility bounds that the hand-written readers and the FFmpeg module
// share: what a length must fit in before it is believed, and how much of a
// file's start the readers and libavformat's content probe look at.
//
// A length comes from a header, a frame count or timestamps, any of which a
// damaged or hostile file can fill with anything; every reader checks it
// against the file's bytes with the same rules, so that a file measures the
// same whoever reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvaron {

// count samples at rate samples a second.
struct SampleCount {
    std::int64_t count = 0;
    std::int64_t rate = 0;
};

// count / rate seconds in whole milliseconds, rounded to nearest (halves up);
// count >= 0, rate > 0.
std::int64_t RoundedMilliseconds(std::int64_t count, std::int64_t rate);

// Real recordings sample at 8 kHz and more; a rate below this is a damaged
// header (a WAV of 1 Hz made days of a few seconds), not sound.
inline constexpr std::int64_t kMinSampleRate = 1000;

// Lengths are believed only when the file's bytes can hold them. No real
// stream holds fewer bytes a second than this (speech codecs at their lowest
// rate, a still picture as video: hundreds); a duration field of all ones, a
// damaged time base or frame count give lengths of millions of years in a few
// kilobytes.
inline constexpr std::int64_t kMinBytesPerSecond = 16;
// A stream's stated bitrate may be a nominal one (Vorbis, and VBR encoders at
// large) that silence undercuts by far: a stated length is believed up to this
// many times what the bytes hold at that rate.
inline constexpr std::int64_t kBitrateSlack = 8;
// While packets are read: consecutive packets of a stream further apart than
// this are a jump of its timestamps (a splice, a wrap, a damaged header), not
// a pause, and a packet that claims to last longer is not believed.
inline constexpr std::int64_t kMaxPacketGapMs = 10'000;

// Fewer bytes a second than this (16 kbit/s) hold only near-silence or the
// lowest rates of speech codecs: a stated length that leaves so few bytes to
// each second is checked against the stream itself before it is believed.
inline constexpr std::int64_t kThinBytesPerSecond = 2000;

// Whether bytes can hold ms milliseconds of a stream: at leastBytesPerSecond
// (the fewest its codec takes), and, when its bitrate is known
// (bitsPerSecond > 0), at that rate kBitrateSlack times over. ms is a length
// rounded to the nearest millisecond, and the bytes need hold only the
// shortest length that rounds to it: a length they hold exactly is not
// refused for a rounding up (raw G.722 of 8 bytes a millisecond whose size
// leaves 4 to 7 bytes over, a PCM AIFF with the least header).
bool BytesHold(std::int64_t bytes, std::int64_t ms, std::int64_t bitsPerSecond,
               std::int64_t leastBytesPerSecond = kMinBytesPerSecond) noexcept;

// Whether a length of ms milliseconds leaves bytes fewer than
// kThinBytesPerSecond to each second (ThinStream: check it against the
// stream before believing it).
bool ThinStream(std::int64_t bytes, std::int64_t ms) noexcept;

// The first bytes of a file that every reader is shown (ReaderInput::head),
// and of a stream past leading tags: enough for any container's signature;
// the file object reads its first 4 KiB at once.
inline constexpr std::size_t kReaderHeadBytes = 4096;
// libavformat's content probe, as the module runs it, reads at most this much
// of a file to guess its container; the signature check looks at as much.
inline constexpr std::size_t kProbeHeadBytes = 16 * 1024;
// The bytes the signature check wants of a file's start: the probe's window,
// and the stretch libavformat's Ogg reader searches for the first page of a
// file named .ogg (a page of at most 65,307 bytes, and its 4-byte sync).
inline constexpr std::size_t kSignatureHeadBytes = 65307 + 4;

}  // namespace kelvaron
