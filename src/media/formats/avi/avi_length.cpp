// Each rule below repeats what libavformat 5.1's "avi" demuxer (avidec.c)
// and media_avformat.cpp's checks do with the same bytes; wherever this
// reader cannot repeat them exactly, it declines and the module measures the
// file.
#include "media/formats/avi/avi_length.h"

#include <algorithm>
#include <vector>

#include "media/bounds.h"
#include "media/bytes.h"
#include "media/file_window.h"
#include "media/formats/avi/avi_header.h"
#include "media/formats/avi/avi_index.h"

namespace kelvaron {
namespace {

using avi::AudioCodec;
using avi::Header;
using avi::Stream;
using avi::StreamIndex;
using avi::StreamType;

// Each frame of an AVI file is a chunk with a header of 8 bytes.
constexpr std::int64_t kChunkHead = 8;

// Ticks of scale / rate seconds in whole milliseconds, halves up.
std::int64_t TicksToMilliseconds(std::int64_t ticks, const Stream& s) {
    return static_cast<std::int64_t>((Wide{ticks} * s.scale * 1000 + s.rate / 2) / s.rate);
}

bool Plays(const Stream& s) {
    return (s.type == StreamType::kAudio && s.sampleRate >= kMinSampleRate) ||
           (s.type == StreamType::kVideo && s.frames != 1);
}

// The fewest bytes a second the module allows the stream (its
// LeastBytesPerSecond).
std::int64_t LeastBytesPerSecond(const Stream& s) {
    if (s.type != StreamType::kAudio || s.leastBitsPerSample <= 0 || s.channels <= 0) {
        return kMinBytesPerSecond;
    }
    return std::max<std::int64_t>(kMinBytesPerSecond,
                                  s.sampleRate * s.channels * s.leastBitsPerSample / 8);
}

enum class Verdict : std::uint8_t { kLength, kNone, kAsk };

// The longest length the playing streams state, as the module's StatedLength
// takes it; kAsk where the module would go on to read packets.
Verdict StatedLength(const Header& h, const std::vector<StreamIndex>& index,
                     std::int64_t& longest) {
    const std::int64_t bytes = h.fileSize;
    bool any = false;
    for (std::size_t i = 0; i < h.streams.size(); ++i) {
        const Stream& s = h.streams[i];
        if (!Plays(s) || s.duration <= 0) {
            continue;
        }
        const std::int64_t ms = TicksToMilliseconds(s.duration, s);
        const std::int64_t least = LeastBytesPerSecond(s);
        // A stream whose header states no bitrate gets one from the index
        // when the index covers the file; the length must fit it either way.
        if (!BytesHold(bytes, ms, s.bitRate, least) ||
            (s.bitRate <= 0 && !BytesHold(bytes, ms, avi::IndexBitRate(s, index[i]), least)) ||
            (s.frames > 0 && (s.frames > bytes / kChunkHead || ms / s.frames > kMaxPacketGapMs))) {
            return Verdict::kAsk;
        }
        longest = any ? std::max(longest, ms) : ms;
        any = true;
    }
    if (!any) {
        return Verdict::kNone;
    }
    // A thin length is confirmed against the packets by the module.
    return Wide{bytes} * 1000 < Wide{longest} * kThinBytesPerSecond ? Verdict::kAsk
                                                                    : Verdict::kLength;
}

// Whether the stream's packets, read to the end, last a sample for each
// block of its chunks: PCM whose ticks are its samples and whose blocks are
// the bytes each tick takes.
bool TimedBySamples(const Stream& s) {
    return s.type == StreamType::kAudio && s.codec == AudioCodec::kPcm && s.sampleSize > 0 &&
           s.sampleSize == s.blockAlign && s.blockAlign == s.channels * s.bitsPerSample / 8 &&
           std::int64_t{s.rate} == std::int64_t{s.scale} * s.sampleRate;
}

bool IsStreamChunk(std::uint32_t tag, std::size_t streams) {
    const auto c0 = static_cast<char>(tag & 0xFF);
    const auto c1 = static_cast<char>(tag >> 8 & 0xFF);
    return c0 >= '0' && c0 <= '9' && c1 >= '0' && c1 <= '9' &&
           static_cast<std::size_t>((c0 - '0') * 10 + (c1 - '0')) < streams;
}

// A chunk libavformat's reading takes for a packet of a stream wherever it
// meets it: two digits of a stream's number, two letters of ASCII (libavformat
// takes others only after five chunks of the same letters), none that it
// reads otherwise (a palette change "pc", "wc", or digits that its
// alignment check may take for a tag one byte on).
bool IsDataChunk(std::uint32_t tag, std::size_t streams) {
    const auto c2 = static_cast<char>(tag >> 16 & 0xFF);
    const std::uint32_t letters = tag >> 16;
    return IsStreamChunk(tag, streams) && (tag >> 16 & 0x80) == 0 && (tag >> 24 & 0x80) == 0 &&
           !(c2 >= '0' && c2 <= '9') && letters != 0x6370 && letters != 0x6377;
}

// The bytes of each stream's chunks in the movi list, walked as libavformat
// reads packets (a list's contents, JUNK and index chunks skipped), for a
// file whose chunks tile the movi list and after it only idx1 and JUNK
// chunks follow; a file cut short holds what its last chunk still has.
// Nothing for anything else.
std::optional<std::vector<std::int64_t>> ChunkBytes(FileWindow& window, const Header& h) {
    std::vector<std::int64_t> bytes(h.streams.size());
    const std::int64_t size = h.fileSize;
    std::int64_t at = h.moviList + 4;
    bool inMovi = true;
    while (at < size) {
        if (inMovi && at >= h.moviEnd) {
            if (at != h.moviEnd) {
                return std::nullopt;
            }
            inMovi = false;
        }
        const auto head = window.At(at, 8);
        if (head.size() != 8) {
            return std::nullopt;
        }
        const std::uint32_t tag = Le32(head);
        const std::uint32_t length = Le32(head, 4);
        const std::int64_t end = at + 8 + length;
        // JUNK, idx1, and OpenDML's standard index chunks (ix## or ##ix).
        const bool junk =
            tag == 0x4B4E554A || tag == 0x31786469 ||
            (inMovi && ((tag & 0xFFFF) == 0x7869 && IsStreamChunk(tag >> 16, h.streams.size()))) ||
            (inMovi && (tag >> 16) == 0x7869 && IsStreamChunk(tag, h.streams.size()));
        // libavformat takes no chunk for one whose size runs past the end
        // the header gives the file: it looks for the next in its bytes.
        if (at + 7 + std::int64_t{length} > h.fsize) {
            return std::nullopt;
        }
        if (inMovi && tag == 0x5453494C && length >= 4) {  // "LIST"
            at += 12;
            continue;
        }
        if (junk) {
            // skipped, as libavformat's reading skips them
        } else if (inMovi && IsDataChunk(tag, h.streams.size()) && end <= h.fsize) {
            const std::size_t n = (head[0] - '0') * 10U + (head[1] - '0');
            bytes[n] += std::min(end, size) - (at + 8);
        } else {
            return std::nullopt;
        }
        at = end + (length & 1);
    }
    if (window.TimedOut() || (inMovi && size >= h.moviEnd && at != h.moviEnd)) {
        return std::nullopt;
    }
    return bytes;
}

// The length of a file of one stream of PCM audio, which states no length:
// the module reads its packets to the end, each lasting the samples it
// holds.
std::optional<std::int64_t> PcmLength(FileWindow& window, const Header& h,
                                      const std::vector<StreamIndex>& index) {
    // One stream alone: libavformat reads several in an order of its own
    // (by the index, for a file it takes for not interleaved), which this
    // count does not repeat.
    if (h.streams.size() != 1 || !Plays(h.streams[0]) || !TimedBySamples(h.streams[0])) {
        return std::nullopt;
    }
    const Stream& s = h.streams[0];
    // Every chunk's header is read, to the end of the movi list.
    window.File().ExpectReads(MediaFile::ReadPattern::kWholeFile);
    const auto bytes = ChunkBytes(window, h);
    // An index, which libavformat may read by, must hold the same chunks.
    if (!bytes || (index[0].entries > 0 && index[0].bytes != (*bytes)[0])) {
        return std::nullopt;
    }
    const std::int64_t ms = RoundedMilliseconds((*bytes)[0] / s.sampleSize, s.sampleRate);
    if (ms <= 0 || !BytesHold(h.fileSize, ms, 0, LeastBytesPerSecond(s))) {
        return std::nullopt;
    }
    return ms;
}

// Whether the file is exactly its RIFF chunks: the first, and the AVIX
// chunks of an OpenDML file after it, each whole, up to the file's end.
bool WholeRiffChain(FileWindow& window, const Header& h) {
    if (h.moviEnd > h.riffEnd) {
        return false;
    }
    std::int64_t at = h.riffEnd + (h.riffEnd & 1);
    while (at < h.fileSize) {
        const auto head = window.At(at, 12);
        if (head.size() != 12 || Le32(head) != 0x46464952 ||  // "RIFF"
            Le32(head, 8) != 0x58495641) {                    // "AVIX"
            return false;
        }
        const std::int64_t size = Le32(head, 4);
        at += 8 + size + (size & 1);
    }
    return at == h.fileSize || (at == h.fileSize + 1 && (h.fileSize & 1) != 0);
}

}  // namespace

ReaderAnswer AviAnswer(const MediaFile& file) {
    FileWindow window(file);
    const auto header = avi::ReadHeader(window);
    if (!header) {
        return ReaderAnswer::AskModule("avi");
    }
    const auto index = avi::ReadIndex(window, *header);
    if (!index) {
        return ReaderAnswer::AskModule("avi");
    }
    std::int64_t longest = 0;
    switch (StatedLength(*header, *index, longest)) {
        case Verdict::kLength:
            // A file cut short or joined to others holds other frames than
            // its header states: its packets tell what plays.
            if (!WholeRiffChain(window, *header)) {
                return ReaderAnswer::AskModule("avi", true);
            }
            return ReaderAnswer::Length(longest);
        case Verdict::kAsk:
            return ReaderAnswer::AskModule("avi");
        case Verdict::kNone:
            break;
    }
    // PCM alone states no length: the module would read its packets.
    if (const auto pcm = PcmLength(window, *header, *index)) {
        return ReaderAnswer::Length(*pcm);
    }
    return ReaderAnswer::AskModule("avi", true);
}

std::optional<std::int64_t> AviLengthMilliseconds(const MediaFile& file) {
    const ReaderAnswer answer = AviAnswer(file);
    if (answer.kind != ReaderAnswer::Kind::kLength) {
        return std::nullopt;
    }
    return answer.milliseconds;
}

}  // namespace kelvaron
