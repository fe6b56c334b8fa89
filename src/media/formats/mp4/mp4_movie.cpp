/*
 * Turns the body of a movie box into a Movie with its Tracks, and gives up on the first box it
 * does not expect rather than skipping it. ReadMovie hands each track down through ReadTrack,
 * ReadMedia and ReadMediaInformation to the sample table, and each level fills in the same Track.
 * The order of boxes matters: the movie header must precede the tracks, and a track's media header
 * and handler must precede its sample table. User data is checked for shape but leaves nothing in
 * the result.
 */
#include <algorithm>
#include <limits>

#include "media/formats/mp4/mp4_boxes.h"

namespace kelvaron::mp4 {
namespace {

// Needs a sample table; the data reference and the media header boxes may be absent. A second dinf
// or stbl misses its own branch, because its flag is already set, and is refused by the last one.
bool ReadMediaInformation(Track& track, Bytes body) {
    const auto children = Children(body);
    if (!children) {
        return false;
    }
    bool dinf = false, stbl = false;
    for (const Box& box : *children) {
        // ApplyHandler sets the type only for "vide" and "soun", so a handler of another accepted
        // kind here leaves the type from the media box's handler in place.
        if (box.type == Tag("hdlr")) {
            // One after the sample table would change the type of media its
            // description was read as.
            if (stbl || !ApplyHandler(track, box.body)) {
                return false;
            }
        } else if (box.type == Tag("dinf") && !dinf) {
            // One reference, to this file: a URL entry or a short alias.
            dinf = true;
            const auto refs = Children(box.body);
            if (!refs || refs->size() != 1 || refs->front().type != Tag("dref")) {
                return false;
            }
            const Bytes dref = refs->front().body;
            // Four bytes of version and flags, the entry count, then an entry whose stated size
            // must fill the rest: a body of 20 bytes has to state 12.
            if (dref.size() < 20 || Be32(dref, 4) != 1 || Be32(dref, 8) != dref.size() - 8) {
                return false;
            }
            const std::uint32_t kind = Be32(dref, 12);
            if (kind != Tag("url ") && !(kind == Tag("alis") && dref.size() - 8 <= 150)) {
                return false;
            }
        } else if (box.type == Tag("stbl") && !stbl) {
            stbl = true;
            // ReadSampleDescription picks the audio, video or data layout by track.type, so the
            // handler has to be known by now.
            if (!track.mdhd || !track.hdlr || !ReadSampleTable(track, box.body)) {
                return false;
            }
        } else if (box.type != Tag("vmhd") && box.type != Tag("smhd") && box.type != Tag("nmhd") &&
                   box.type != Tag("sthd") && box.type != Tag("gmhd")) {
            return false;
        }
    }
    return stbl;
}

bool ReadMedia(Track& track, Bytes body) {
    const auto children = Children(body);
    if (!children) {
        return false;
    }
    bool minf = false;
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if (box.type == Tag("mdhd") && !track.mdhd) {
            track.mdhd = true;
            const bool wide = !b.empty() && b[0] == 1;
            // An empty body fails the size test first, so b[0] is not read from it. Version 1 is
            // twelve bytes longer because its two dates and its duration take eight bytes each,
            // which also moves the time scale from offset 12 to 20.
            if (b.size() != (wide ? 36u : 24u) || (!wide && b[0] != 0)) {
                return false;
            }
            track.timescale = Be32(b, wide ? 20 : 12);
            track.mediaDuration = wide ? Be64(b, 24) : Be32(b, 16);
            // A duration of all ones means "unknown" to some readers.
            if (track.timescale < 1 || track.timescale > std::numeric_limits<std::int32_t>::max() ||
                track.mediaDuration >= (wide ? std::uint64_t{1} << 62 : 0xFFFFFFFFu)) {
                return false;
            }
        } else if (box.type == Tag("hdlr") && !track.hdlr) {
            track.hdlr = true;
            if (!ApplyHandler(track, b)) {
                return false;
            }
        } else if (box.type == Tag("minf") && !minf) {
            minf = true;
            if (!ReadMediaInformation(track, b)) {
                return false;
            }
        } else {
            // Even free space is refused at this level, as is a second copy of a box read above.
            return false;
        }
    }
    // No separate test for the media header and handler is needed: ReadMediaInformation succeeds
    // only if both came before the sample table.
    return minf;
}

bool ReadEdits(Track& track, Bytes body) {
    const auto children = Children(body);
    if (!children || children->size() != 1 || children->front().type != Tag("elst")) {
        return false;
    }
    const Bytes b = children->front().body;
    // One edit that plays the media from a time at the normal rate.
    if (b.size() < 8 || b[0] > 1 || Be32(b, 4) != 1) {
        return false;
    }
    const bool wide = b[0] == 1;
    if (b.size() != (wide ? 28u : 20u)) {
        return false;
    }
    const std::uint64_t duration = wide ? Be64(b, 8) : Be32(b, 8);
    const std::uint64_t time = wide ? Be64(b, 16) : Be32(b, 12);
    const std::uint32_t rate = Be32(b, wide ? 24 : 16);
    // The limit on the start time also keeps out an empty edit, whose time of -1 reads as
    // 0xFFFFFFFF in version 0. The rate is 16.16 fixed point, so 0x10000 is normal speed.
    if (duration == 0 || duration >= (std::uint64_t{1} << 62) || time >= (std::uint64_t{1} << 31) ||
        rate != 0x10000) {
        return false;
    }
    track.edit = true;
    track.editDuration = duration;
    return true;
}

// iTunes metadata: items of data boxes. libavformat reads each as a tag, or
// as a cover picture (a stream of its own that does not play).
bool ReadItemList(Bytes body) {
    static constexpr std::array<std::uint32_t, 33> kItems{
        Tag("trkn"), Tag("disk"), Tag("gnre"), Tag("cpil"), Tag("tmpo"), Tag("covr"), Tag("aART"),
        Tag("pgap"), Tag("desc"), Tag("ldes"), Tag("stik"), Tag("rtng"), Tag("purd"), Tag("pcst"),
        Tag("tvsh"), Tag("tven"), Tag("tvsn"), Tag("tves"), Tag("tvnn"), Tag("soar"), Tag("sonm"),
        Tag("soal"), Tag("soaa"), Tag("soco"), Tag("sosn"), Tag("catg"), Tag("keyw"), Tag("apID"),
        Tag("cprt"), Tag("hdvd"), Tag("egid"), Tag("akID"), Tag("purl")};
    const auto items = Children(body);
    if (!items) {
        return false;
    }
    for (const Box& item : *items) {
        if ((item.type >> 24) != 0xA9 && item.type != Tag("----") &&
            std::find(kItems.begin(), kItems.end(), item.type) == kItems.end()) {
            return false;
        }
        const auto data = Children(item.body);
        if (!data || data->empty()) {
            return false;
        }
        // A free-form item ("----", iTunes' gapless playback info) names its
        // tag in a mean and a name box before its data.
        const bool freeForm = item.type == Tag("----");
        for (const Box& d : *data) {
            const bool named = freeForm && (d.type == Tag("mean") || d.type == Tag("name"));
            // A data box starts with four bytes of type and four of locale, a mean or name box
            // with four of version and flags. A cover must have at least eight more bytes behind
            // its data fields.
            if ((d.type != Tag("data") && !named) || d.body.size() < (named ? 4u : 8u) ||
                (item.type == Tag("covr") && d.body.size() < 16)) {
                return false;
            }
        }
    }
    return true;
}

// The movie's user data: QuickTime text tags, Nero chapters and iTunes
// metadata.
bool ReadUserData(Bytes body) {
    const auto children = Children(body);
    if (!children) {
        return false;
    }
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if ((box.type >> 24) == 0xA9) {
            // A QuickTime text: length and language, then the text.
            if (b.size() < 4 || Be16(b, 0) > b.size() - 4) {
                return false;
            }
        } else if (box.type == Tag("meta")) {
            // libavformat looks for the handler four bytes at a time.
            if (b.size() < 12 || Be32(b, 0) != 0 || Be32(b, 8) != Tag("hdlr")) {
                return false;
            }
            // Skips the version and flags word, so that the child boxes start at the handler.
            const auto parts = Children(b.subspan(4));
            if (!parts) {
                return false;
            }
            for (const Box& part : *parts) {
                if (part.type == Tag("hdlr")) {
                    if (part.body.size() < 12 || Be32(part.body, 8) != Tag("mdir")) {
                        return false;
                    }
                } else if (part.type == Tag("ilst")) {
                    if (!ReadItemList(part.body)) {
                        return false;
                    }
                } else if (part.type != Tag("free")) {
                    return false;
                }
            }
        } else if (box.type != Tag("chpl") && box.type != Tag("free")) {
            return false;
        }
    }
    return true;
}

bool ReadTrack(Movie& movie, Bytes body) {
    const auto children = Children(body);
    // The track limit is tested before anything is parsed, so a movie never holds more than
    // kMaxTracks.
    if (!children || movie.tracks.size() >= kMaxTracks) {
        return false;
    }
    // Built locally and added to the movie only once every check has passed.
    Track track;
    bool edts = false, mdia = false;
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if (box.type == Tag("tkhd") && !track.tkhd) {
            track.tkhd = true;
            const bool wide = !b.empty() && b[0] == 1;
            if (b.size() != (wide ? 96u : 84u) || (!wide && b[0] != 0)) {
                return false;
            }
            track.id = Be32(b, wide ? 20 : 12);
        } else if (box.type == Tag("edts") && !edts) {
            edts = true;
            if (!ReadEdits(track, b)) {
                return false;
            }
        } else if (box.type == Tag("mdia") && !mdia) {
            mdia = true;
            if (!ReadMedia(track, b)) {
                return false;
            }
        } else if (box.type == Tag("tref")) {
            const auto refs = Children(b);
            if (!refs) {
                return false;
            }
            for (const Box& ref : *refs) {
                if (ref.type == Tag("chap")) {
                    if (ref.body.size() % 4 != 0) {
                        return false;
                    }
                    if (!ref.body.empty()) {
                        // The list belongs to the movie, not the track, so the last one that is
                        // not empty wins: track 1 naming 2 and a later track naming 3 leave only
                        // 3. The IDs may belong to tracks not read yet, so they are not looked up
                        // here.
                        movie.chapterTracks.clear();
                        for (std::size_t i = 0; i < ref.body.size(); i += 4) {
                            movie.chapterTracks.push_back(Be32(ref.body, i));
                        }
                    }
                } else if (ref.type != Tag("tmcd")) {
                    return false;
                }
            }
        } else if (box.type == Tag("udta")) {
            // The track's own tags (gstreamer's muxers write them), which
            // libavformat reads as the stream's metadata.
            if (!ReadUserData(b)) {
                return false;
            }
        } else if (box.type != Tag("free") && box.type != Tag("skip")) {
            return false;
        }
    }
    if (!track.tkhd || !mdia || track.id == 0) {
        return false;
    }
    for (const Track& other : movie.tracks) {
        // Chapter references name tracks by ID, so two tracks sharing one would be ambiguous.
        if (other.id == track.id) {
            return false;
        }
    }
    movie.tracks.push_back(std::move(track));
    return true;
}

}  // namespace

// A value does not promise any tracks: a body holding only free space gives a Movie with no tracks
// and a time scale of zero.
std::optional<Movie> ReadMovie(Bytes body) {
    const auto children = Children(body);
    if (!children) {
        return std::nullopt;
    }
    Movie movie;
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if (box.type == Tag("mvhd")) {
            // Before any track: their edits are read in its time scale.
            const bool wide = !b.empty() && b[0] == 1;
            // A time scale of zero stands for "no movie header yet", which is why a stated zero is
            // refused below and a second header is caught here.
            if (movie.timescale != 0 || !movie.tracks.empty() || b.size() != (wide ? 112u : 100u) ||
                (!wide && b[0] != 0)) {
                return std::nullopt;
            }
            movie.timescale = Be32(b, wide ? 20 : 12);
            if (movie.timescale < 1 || movie.timescale > std::numeric_limits<std::int32_t>::max()) {
                return std::nullopt;
            }
        } else if (box.type == Tag("trak")) {
            if (movie.timescale == 0 || !ReadTrack(movie, b)) {
                return std::nullopt;
            }
        } else if (box.type == Tag("udta")) {
            if (!ReadUserData(b)) {
                return std::nullopt;
            }
        } else if (box.type != Tag("iods") && box.type != Tag("free") && box.type != Tag("skip")) {
            // An mvex box, which announces fragments, is among those refused here.
            return std::nullopt;
        }
    }
    return movie;
}

}  // namespace kelvaron::mp4
