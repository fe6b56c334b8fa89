#include "media/formats/mp4/mp4_length.h"

// Read by hand rather than through libavformat: the FFmpeg module costs 40-50
// ms to load on the first file that needs it (its closure is over a hundred
// shared libraries), more than the headers of a whole album take to read.
// The movie header states every track's length, so the boxes libavformat's
// "mov" demuxer reads are read here the same way, for the layouts whose every
// step is known; any other layout is left to the module.

#include <algorithm>
#include <vector>

#include "media/bounds.h"
#include "media/formats/mp4/mp4_boxes.h"

namespace kelvaron {
namespace {

using namespace mp4;

struct Stated {
    std::int64_t ms = 0;
    bool plays = false;
};

// A playing track's length as the module states it; nothing where the
// module would not believe it, or where this reader is not sure of it.
std::optional<Stated> TrackLength(const Track& track, std::int64_t movieTimescale,
                                  const std::vector<std::uint32_t>& chapters,
                                  std::int64_t fileSize) {
    const auto dataBytes = SampleBytes(track, fileSize);
    if (!dataBytes) {
        return std::nullopt;
    }
    const bool chapter = std::find(chapters.begin(), chapters.end(), track.id) != chapters.end();
    const bool audioOrVideo = track.type == MediaType::kAudio || track.type == MediaType::kVideo;
    // A single frame of video is a still picture.
    if (!audioOrVideo || chapter || (track.type == MediaType::kVideo && track.samples == 1)) {
        return Stated{};
    }
    if (track.timedDuration >= (std::uint64_t{1} << 62)) {
        return std::nullopt;
    }
    // The media header's duration, lowered to the sum of the sample times,
    // then to the edit's duration in the track's time scale.
    auto duration = static_cast<std::int64_t>(track.mediaDuration);
    if (track.timedDuration > 0) {
        duration = std::min(duration, static_cast<std::int64_t>(track.timedDuration));
    }
    // The bit rate libavformat derives before the edit is applied (none for
    // PCM read a chunk at a time).
    std::int64_t bitRate = 0;
    const bool chunked = Chunked(track);
    // Read a chunk at a time, frames of several samples are cut differently.
    if (chunked && track.samplesPerFrame > 1) {
        return std::nullopt;
    }
    if (duration > 0 && !chunked) {
        const Wide rate = Wide{*dataBytes} * 8 * track.timescale / duration;
        if (rate > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        bitRate = static_cast<std::int64_t>(rate);
    }
    if (track.edit) {
        const auto cut = Rescale(track.editDuration, track.timescale, movieTimescale);
        if (!cut) {
            return std::nullopt;
        }
        duration = std::min(duration, *cut);
    }
    if (duration <= 0) {
        return Stated{0, true};
    }
    const auto ms = Rescale(static_cast<std::uint64_t>(duration), 1000, track.timescale);
    if (!ms) {
        return std::nullopt;
    }
    std::int64_t least = kMinBytesPerSecond;
    if (track.pcmBits != 0) {
        least = std::max(least, track.sampleRate * track.channels * track.pcmBits / 8);
    }
    const auto frames = static_cast<std::int64_t>(track.samples);
    if (Wide{*ms} * least > Wide{fileSize} * 1000 ||
        Wide{*ms} * bitRate > Wide{fileSize} * 8 * 1000 * kBitrateSlack || frames > fileSize ||
        *ms / frames > kMaxPacketGapMs) {
        return std::nullopt;
    }
    return Stated{*ms, true};
}

struct TopLevel {
    std::int64_t movieOffset = -1;
    std::int64_t movieSize = 0;
    // No movie box before the end, or before media data or free space that
    // runs past it (a download cut short): libavformat opens no such file.
    bool movieMissing = false;
};

// The top-level boxes: a file type box first (none in old QuickTime movies),
// the movie box once, media data, free space and a preview; they must fill
// the file exactly, but for one cut off by its end before any movie box.
std::optional<TopLevel> ScanTopLevel(const MediaFile& file) {
    const std::int64_t size = file.Size();
    TopLevel top;
    bool hiddenMovie = false;
    std::int64_t offset = 0;
    for (int count = 0; offset < size; ++count) {
        if (count >= kMaxTopBoxes || file.PastDeadline()) {
            return std::nullopt;
        }
        const std::vector<std::uint8_t> head = file.Bytes(offset, 24);
        if (head.size() < 8) {
            return std::nullopt;
        }
        const Bytes h(head);
        std::int64_t boxSize = Be32(h, 0);
        std::int64_t header = 8;
        const std::uint32_t type = Be32(h, 4);
        if (boxSize == 1) {
            if (head.size() < 16) {
                return std::nullopt;
            }
            boxSize = static_cast<std::int64_t>(
                std::min<std::uint64_t>(Be64(h, 8), std::uint64_t{1} << 62));
            header = 16;
        } else if (boxSize == 0 && type == Tag("mdat")) {
            boxSize = size - offset;
        }
        const bool space = type == Tag("mdat") || type == Tag("free") || type == Tag("skip");
        // Free space that holds a movie header: libavformat, finding no
        // movie box, looks again and takes it for one.
        const std::uint32_t inner = Be32(h, static_cast<std::size_t>(header) + 4);
        hiddenMovie =
            hiddenMovie || (type == Tag("free") && (inner == Tag("mvhd") || inner == Tag("cmov")));
        if (boxSize >= header && boxSize > size - offset && space && top.movieOffset < 0) {
            top.movieMissing = !hiddenMovie;
            return top.movieMissing ? std::optional(top) : std::nullopt;
        }
        if (boxSize < header || boxSize > size - offset) {
            return std::nullopt;
        }
        const std::int64_t body = boxSize - header;
        if (count == 0 && type == Tag("ftyp")) {
            // A still picture's brand, which libavformat reads as one.
            if (body < 8 || body > 1024 ||
                Be32(h, static_cast<std::size_t>(header)) == Tag("avif")) {
                return std::nullopt;
            }
        } else if (type == Tag("moov")) {
            if (top.movieOffset >= 0 || body > kMaxMovieBytes) {
                return std::nullopt;
            }
            top.movieOffset = offset + header;
            top.movieSize = body;
        } else if (!(space || (type == Tag("wide") && body == 0) ||
                     // An old QuickTime movie's preview and its picture.
                     type == Tag("pnot") || type == Tag("PICT"))) {
            return std::nullopt;
        }
        offset += boxSize;
    }
    top.movieMissing = top.movieOffset < 0;
    if (top.movieMissing && hiddenMovie) {
        return std::nullopt;
    }
    return top;
}

}  // namespace

bool LooksLikeQuickTime(std::span<const std::uint8_t> head, std::int64_t fileSize) {
    if (head.size() < 8) {
        return false;
    }
    const std::uint32_t type = Be32(head, 4);
    const std::int64_t size = Be32(head, 0);
    // Any of them may state a 64-bit size (1); media data may also run to the
    // end (0) or past the end of a file cut short.
    if (type == Tag("mdat")) {
        return size == 0 || size == 1 || size >= 8;
    }
    const bool first = type == Tag("moov") || type == Tag("wide") || type == Tag("free") ||
                       type == Tag("skip") || type == Tag("pnot");
    return first && (size == 1 || (size >= 8 && size <= fileSize));
}

bool Mp4MovieMissing(const MediaFile& file) {
    const auto top = ScanTopLevel(file);
    return top && top->movieMissing;
}

std::optional<std::int64_t> Mp4LengthMilliseconds(const MediaFile& file) {
    const auto top = ScanTopLevel(file);
    if (!top || top->movieMissing) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes =
        file.Bytes(top->movieOffset, static_cast<std::size_t>(top->movieSize));
    if (static_cast<std::int64_t>(bytes.size()) != top->movieSize || file.PastDeadline()) {
        return std::nullopt;
    }
    const auto movie = ReadMovie(bytes);
    if (!movie || movie->tracks.empty()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> longest;
    bool plays = false;
    for (const Track& track : movie->tracks) {
        const auto stated = TrackLength(track, movie->timescale, movie->chapterTracks, file.Size());
        if (!stated) {
            return std::nullopt;
        }
        plays = plays || stated->plays;
        if (stated->plays && stated->ms > 0) {
            longest = std::max(longest.value_or(0), stated->ms);
        }
    }
    // With no playing track, or none that states a length, the module goes
    // on to other sources; a length leaving few bytes to each second is
    // checked against the packets.
    if (!plays || !longest || Wide{file.Size()} * 1000 < Wide{*longest} * kThinBytesPerSecond ||
        file.PastDeadline()) {
        return std::nullopt;
    }
    return longest;
}

}  // namespace kelvaron
