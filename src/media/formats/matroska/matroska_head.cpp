#include "media/formats/matroska/matroska_head.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>

#include "media/bounds.h"

namespace kelvaron::matroska {

void AddEntries(Bytes& bytes, const Element& seekHead, std::vector<SeekEntry>& entries) {
    bytes.Children(seekHead, [&](const Element& seek) {
        if (seek.id != kSeek) {
            return;
        }
        SeekEntry entry{0, kUnknownSize};
        bytes.Children(seek, [&](const Element& field) {
            if (field.id == kSeekId) {
                entry.id = bytes.Uint(field, 0);
            } else if (field.id == kSeekPosition) {
                entry.position = bytes.Uint(field, kUnknownSize);
            }
        });
        entries.push_back(entry);
    });
}

namespace {

// Audio codecs whose track headers libavformat takes as they are (no
// WAVEFORMATEX, QuickTime or RealAudio header to interpret, no header that
// can fail): exact names, and AAC under any profile.
bool PlainAudioCodec(std::string_view codec) {
    static constexpr std::array<std::string_view, 15> kCodecs{
        "A_VORBIS",  "A_OPUS",     "A_FLAC",        "A_MPEG/L3",     "A_MPEG/L2",
        "A_MPEG/L1", "A_AC3",      "A_EAC3",        "A_DTS",         "A_TRUEHD",
        "A_ALAC",    "A_WAVPACK4", "A_PCM/INT/LIT", "A_PCM/INT/BIG", "A_PCM/FLOAT/IEEE"};
    return codec.starts_with("A_AAC") ||
           std::find(kCodecs.begin(), kCodecs.end(), codec) != kCodecs.end();
}

// A TrackEntry of Opus audio: its track number and codec delay.
std::optional<OpusTrack> OpusTrackOf(Bytes& bytes, const Element& entry) {
    std::uint64_t type = 0;
    std::string_view codec;
    OpusTrack track;
    bool scaled = false;
    bytes.Children(entry, [&](const Element& field) {
        if (field.id == kTrackType) {
            type = bytes.Uint(field, 0);
        } else if (field.id == kCodecId) {
            codec = bytes.Text(field);
        } else if (field.id == kTrackNumber) {
            track.number = bytes.Uint(field, 0);
        } else if (field.id == kCodecDelay) {
            track.codecDelay = bytes.Uint(field, 0);
        } else if (field.id == kTrackTimecodeScale) {
            scaled = true;
        }
    });
    constexpr std::uint64_t kAudioTrack = 2;
    if (type != kAudioTrack || codec != "A_OPUS" || track.number == 0 || scaled) {
        return std::nullopt;
    }
    return track;
}

// What a track gives libavformat's list of streams.
enum class TrackUse { kNone, kPlays, kSilent, kRefuse };

// A TrackEntry as libavformat's demuxer turns it into a stream: tracks of
// other types, without a codec or with one of another type make none; an
// audio stream plays at a rate of 0 or from kMinSampleRate on, as the probe
// judges it.
TrackUse UseOf(Bytes& bytes, const Element& entry, std::uint64_t timeScale) {
    std::uint64_t type = 0;
    std::optional<std::string_view> codec;
    double rate = 8000;
    double outputRate = 0;
    double trackScale = 1;
    int counts[6] = {};  // of the fields above and Audio: each is there once or not at all
    bytes.Children(entry, [&](const Element& field) {
        if (field.id == kTrackType) {
            type = bytes.Uint(field, 0);
            ++counts[0];
        } else if (field.id == kCodecId) {
            codec = bytes.Text(field);
            ++counts[1];
        } else if (field.id == kTrackTimecodeScale) {
            trackScale = bytes.Float(field, 1);
            ++counts[2];
        } else if (field.id == kAudio) {
            ++counts[5];
            bytes.Children(field, [&](const Element& audio) {
                if (audio.id == kSamplingFrequency) {
                    rate = bytes.Float(audio, 8000);
                    ++counts[3];
                } else if (audio.id == kOutputSamplingFrequency) {
                    outputRate = bytes.Float(audio, 0);
                    ++counts[4];
                }
            });
        }
    });
    if (std::any_of(std::begin(counts), std::end(counts), [](int count) { return count > 1; })) {
        return TrackUse::kRefuse;
    }
    constexpr std::uint64_t kVideoTrack = 1;
    constexpr std::uint64_t kAudioTrack = 2;
    constexpr std::uint64_t kSubtitleTrack = 0x11;
    constexpr std::uint64_t kMetadataTrack = 0x21;
    if ((type != kVideoTrack && type != kAudioTrack && type != kSubtitleTrack &&
         type != kMetadataTrack) ||
        !codec) {
        return TrackUse::kNone;
    }
    const char first = codec->empty() ? '\0' : codec->front();
    if ((type == kVideoTrack && first != 'V') || (type == kAudioTrack && first != 'A') ||
        ((type == kSubtitleTrack || type == kMetadataTrack) && first != 'D' && first != 'S')) {
        return TrackUse::kNone;
    }
    // The stream's time base must fit libavformat's 32 bits.
    if (!(trackScale >= 0.01 && trackScale <= 1000) ||
        static_cast<double>(timeScale) * trackScale >
            static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return TrackUse::kRefuse;
    }
    if (type == kVideoTrack) {
        return codec->starts_with("V_QUICKTIME") || codec->starts_with("V_REAL") ? TrackUse::kRefuse
                                                                                 : TrackUse::kPlays;
    }
    if (type != kAudioTrack) {
        return TrackUse::kSilent;
    }
    if (!PlainAudioCodec(*codec)) {
        return TrackUse::kRefuse;
    }
    // libavformat's repairs of the rates, then its conversion to an int.
    if (rate < 0 || rate > std::numeric_limits<int>::max() || std::isnan(rate)) {
        rate = 8000;
    }
    if (outputRate == 0) {
        outputRate = rate;
    }
    if (!(outputRate > -2147483648.0 && outputRate < 2147483648.0)) {
        return TrackUse::kRefuse;
    }
    const int sampleRate = static_cast<int>(outputRate);
    return sampleRate <= 0 || sampleRate >= kMinSampleRate ? TrackUse::kPlays : TrackUse::kSilent;
}

// A read that failed: short when it wanted bytes of the file past those held,
// refused otherwise.
Outcome Failed(const Bytes& bytes) {
    return bytes.WantedMore() ? Outcome::kShort : Outcome::kRefused;
}

// Whether the fields of an EBML header that Sound accepted, with
// libavformat's defaults for those missing, name a Matroska or WebM file it
// reads.
bool EbmlHeaderReadable(Bytes& bytes, const Element& ebml) {
    std::uint64_t readVersion = 1;
    std::uint64_t maxSizeLength = 8;
    std::uint64_t maxIdLength = 4;
    std::uint64_t docTypeReadVersion = 1;
    std::string_view docType = "(none)";
    bytes.Children(ebml, [&](const Element& field) {
        switch (field.id) {
            case kEbmlReadVersion:
                readVersion = bytes.Uint(field, 1);
                break;
            case kEbmlMaxSizeLength:
                maxSizeLength = bytes.Uint(field, 8);
                break;
            case kEbmlMaxIdLength:
                maxIdLength = bytes.Uint(field, 4);
                break;
            case kDocTypeReadVersion:
                docTypeReadVersion = bytes.Uint(field, 1);
                break;
            case kDocType:
                docType = field.size == 0 ? "(none)" : bytes.Text(field);
                break;
            default:
                break;
        }
    });
    return readVersion <= 1 && maxSizeLength <= 8 && maxIdLength <= 4 && docTypeReadVersion <= 3 &&
           (docType == "matroska" || docType == "webm");
}

// Which level-1 elements the head held so far, besides what Head keeps.
struct LevelOne {
    bool info = false;
    bool tracks = false;
    int attachedFiles = 0;
};

// Takes the TimecodeScale and the Duration of an Info that Sound accepted
// into head; false when it holds either more than once.
bool ReadInfo(Bytes& bytes, const Element& info, Head& head) {
    int scales = 0;
    int durations = 0;
    bytes.Children(info, [&](const Element& field) {
        if (field.id == kTimecodeScale) {
            head.timeScale = bytes.Uint(field, 1'000'000);
            ++scales;
        } else if (field.id == kDuration) {
            head.duration = bytes.Float(field, 0);
            ++durations;
        }
    });
    head.stated = scales == 1 && durations == 1;
    return scales <= 1 && durations <= 1;
}

// Takes a level-1 element of the head that Sound accepted (neither Void nor
// CRC-32); false when libavformat's reading of it is not repeated here.
bool TakeLevelOne(Bytes& bytes, const Element& element, Head& head, LevelOne& seen) {
    switch (element.id) {
        case kSeekHead:
            AddEntries(bytes, element, head.entries);
            return true;
        case kTags:
        case kCues:
        case kChapters:
            return true;
        case kAttachments: {
            // Each attached file is a stream (a cover is a picture, not video).
            int files = 0;
            bytes.Children(element, [&](const Element&) { ++files; });
            seen.attachedFiles += files;
            return true;
        }
        case kInfo:
            if (seen.info) {
                return false;
            }
            seen.info = true;
            return ReadInfo(bytes, element, head);
        case kTracks:
            if (seen.tracks) {
                return false;
            }
            seen.tracks = true;
            return true;
        default:
            return false;
    }
}

// Reads the level-1 elements of segment up to the first Cluster into head.
Outcome ReadLevelOne(Bytes& bytes, const Element& segment, int& budget, Head& head,
                     LevelOne& seen) {
    for (std::int64_t pos = segment.data;;) {
        int idLength = 0;
        const auto id = pos < segment.End() ? bytes.Id(pos, idLength) : std::nullopt;
        if (!id) {
            return Failed(bytes);
        }
        if (*id == kCluster) {
            head.firstCluster = pos;
            return Outcome::kRead;
        }
        const auto element = bytes.ElementAt(pos, segment.End());
        if (!element) {
            return Failed(bytes);
        }
        pos = element->End();
        if (element->id == kVoid || element->id == kCrc32) {
            continue;
        }
        if (!bytes.Sound(*element, 2, budget)) {
            return Failed(bytes);
        }
        if (!TakeLevelOne(bytes, *element, head, seen)) {
            return Outcome::kRefused;
        }
        head.parsed.emplace_back(element->id, element->start);
    }
}

// Turns the TrackEntries of the Tracks read into streams, once the
// TimecodeScale is known wherever Info stood; false when libavformat's
// reading of one is not repeated here or the streams are too many.
bool ReadTracks(Bytes& bytes, const Element& segment, int attachedFiles, Head& head) {
    const auto tracksAt =
        std::find_if(head.parsed.begin(), head.parsed.end(),
                     [](const auto& element) { return element.first == kTracks; });
    const auto tracksElement = *bytes.ElementAt(tracksAt->second, segment.End());
    int count = 0;
    bool refuse = false;
    bytes.Children(tracksElement, [&](const Element& entry) {
        if (entry.id != kTrackEntry) {
            return;
        }
        head.opus = count == 0 ? OpusTrackOf(bytes, entry) : std::nullopt;
        switch (UseOf(bytes, entry, head.timeScale)) {
            case TrackUse::kPlays:
                head.plays = true;
                break;
            case TrackUse::kRefuse:
                refuse = true;
                break;
            default:
                break;
        }
        ++count;
    });
    if (count != 1 || attachedFiles != 0) {
        head.opus.reset();
    }
    return !refuse && count + attachedFiles <= kMaxStreams;
}

// Reads the EBML header, the Segment and its elements up to the first
// Cluster from bytes (the file from its start), as libavformat's
// matroska_read_header does before it follows the SeekHead.
}  // namespace

Outcome ReadHead(Bytes& bytes, std::int64_t fileSize, Head& head) {
    int budget = kMaxElements;
    const auto ebml = bytes.ElementAt(0, fileSize);
    if (!ebml || ebml->id != kEbmlHeader || !bytes.Sound(*ebml, 1, budget)) {
        return Failed(bytes);
    }
    if (!EbmlHeaderReadable(bytes, *ebml)) {
        return Outcome::kRefused;
    }

    // A Segment of known size that the file holds whole: one of unknown size
    // is a live stream, one past the end a file cut short.
    const auto segment = bytes.ElementAt(ebml->End(), fileSize, true, &head.segmentWhole);
    if (!segment || segment->id != kSegment) {
        return Failed(bytes);
    }
    head.segmentStart = segment->data;
    head.segmentEnd = segment->End();
    LevelOne seen;
    const Outcome outcome = ReadLevelOne(bytes, *segment, budget, head, seen);
    if (outcome != Outcome::kRead) {
        return outcome;
    }
    if (!seen.info || !seen.tracks) {
        return Outcome::kRefused;
    }
    return ReadTracks(bytes, *segment, seen.attachedFiles, head) ? Outcome::kRead
                                                                 : Outcome::kRefused;
}
}  // namespace kelvaron::matroska
