#include "media/matroska_length.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "media/media_headers.h"

namespace kelvaron {
namespace {

// Element IDs as they are written, length marker included.
constexpr std::uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr std::uint32_t kDocType = 0x4282;
constexpr std::uint32_t kEbmlReadVersion = 0x42F7;
constexpr std::uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr std::uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr std::uint32_t kDocTypeReadVersion = 0x4285;
constexpr std::uint32_t kVoid = 0xEC;
constexpr std::uint32_t kCrc32 = 0xBF;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kSeekHead = 0x114D9B74;
constexpr std::uint32_t kSeek = 0x4DBB;
constexpr std::uint32_t kSeekId = 0x53AB;
constexpr std::uint32_t kSeekPosition = 0x53AC;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimecodeScale = 0x2AD7B1;
constexpr std::uint32_t kDuration = 0x4489;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kTrackTimecodeScale = 0x23314F;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kColour = 0x55B0;
constexpr std::uint32_t kMasteringMetadata = 0x55D0;
constexpr std::uint32_t kAudio = 0xE1;
constexpr std::uint32_t kSamplingFrequency = 0xB5;
constexpr std::uint32_t kOutputSamplingFrequency = 0x78B5;
constexpr std::uint32_t kTags = 0x1254C367;
constexpr std::uint32_t kTag = 0x7373;
constexpr std::uint32_t kSimpleTag = 0x67C8;
constexpr std::uint32_t kTargets = 0x63C0;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kCues = 0x1C53BB6B;
constexpr std::uint32_t kCuePoint = 0xBB;
constexpr std::uint32_t kCueTrackPositions = 0xB7;
constexpr std::uint32_t kChapters = 0x1043A770;
constexpr std::uint32_t kEditionEntry = 0x45B9;
constexpr std::uint32_t kChapterAtom = 0xB6;
constexpr std::uint32_t kChapterDisplay = 0x80;
constexpr std::uint32_t kAttachments = 0x1941A469;
constexpr std::uint32_t kAttachedFile = 0x61A7;
constexpr std::uint32_t kFileData = 0x465C;

constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();

// The head (everything before the first Cluster) is read this far, then
// further as it needs: a kilobyte or two in real files, some more with the
// codebooks of Vorbis or many tags.
constexpr std::array<std::size_t, 4> kHeadReads{8 * 1024, 64 * 1024, 1024 * 1024, 4 * 1024 * 1024};
// A SeekHead found through another one is read only when no larger.
constexpr std::uint64_t kMaxSeekHead = 64 * 1024;
// No string or binary element of a head this reader takes is larger (but
// an attached file, up to the whole head): far below what libavformat refuses
// to allocate (avformat_demuxer.cpp).
constexpr std::uint64_t kMaxLeafBytes = 256 * 1024;
// Elements of the head, tracks and attached files (each a stream),
// levels of nesting (libavformat stops at 16) and SeekHead targets that this
// reader follows before it gives up.
constexpr int kMaxElements = 20'000;
constexpr int kMaxStreams = 64;
constexpr int kMaxDepth = 10;
constexpr int kMaxTargets = 64;

// How libavformat's Matroska demuxer reads a child of a master element it
// parses: as a number, a float (0, 4 or 8 bytes), a string or binary (which
// it allocates), an attached file's data (the same, but as large as the head
// may be), a master of its own, or not at all (every child it does not
// know). kRefuse marks children whose reading this reader does not repeat
// (compression and encryption, projections, block addition mappings, track
// operations): a file holding one is left to libavformat.
enum class Kind { kSkip, kUint, kFloat, kText, kFile, kMaster, kRefuse };

// The children of parent with an ID from first to last, and how they are read.
struct ChildRule {
    std::uint32_t parent = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    Kind kind = Kind::kSkip;

    constexpr ChildRule(std::uint32_t of, std::uint32_t id, Kind read)
        : parent(of), first(id), last(id), kind(read) {}
    constexpr ChildRule(std::uint32_t of, std::uint32_t from, std::uint32_t to, Kind read)
        : parent(of), first(from), last(to), kind(read) {}
};

// How libavformat reads the children of each master element it parses;
// every other child of one of these parents it skips.
constexpr ChildRule kChildRules[] = {
    {kEbmlHeader, kEbmlReadVersion, Kind::kUint},
    {kEbmlHeader, kEbmlMaxIdLength, Kind::kUint},
    {kEbmlHeader, kEbmlMaxSizeLength, Kind::kUint},
    {kEbmlHeader, kDocTypeReadVersion, Kind::kUint},
    {kEbmlHeader, kDocType, Kind::kText},

    {kSeekHead, kSeek, Kind::kMaster},
    {kSeek, kSeekId, Kind::kUint},
    {kSeek, kSeekPosition, Kind::kUint},

    {kInfo, kTimecodeScale, Kind::kUint},
    {kInfo, kDuration, Kind::kFloat},
    {kInfo, 0x7BA9, Kind::kText},  // Title
    {kInfo, 0x4D80, Kind::kText},  // MuxingApp
    {kInfo, 0x4461, Kind::kText},  // DateUTC

    {kTracks, kTrackEntry, Kind::kMaster},
    {kTrackEntry, 0xD7, Kind::kUint},    // TrackNumber
    {kTrackEntry, 0x73C5, Kind::kUint},  // TrackUID
    {kTrackEntry, kTrackType, Kind::kUint},
    {kTrackEntry, 0x56AA, Kind::kUint},    // CodecDelay
    {kTrackEntry, 0x23E383, Kind::kUint},  // DefaultDuration
    {kTrackEntry, 0x88, Kind::kUint},      // FlagDefault
    {kTrackEntry, 0x55AA, Kind::kUint},    // FlagForced
    {kTrackEntry, 0x55AB, Kind::kUint},    // FlagHearingImpaired
    {kTrackEntry, 0x55AC, Kind::kUint},    // FlagVisualImpaired
    {kTrackEntry, 0x55AD, Kind::kUint},    // FlagTextDescriptions
    {kTrackEntry, 0x55AE, Kind::kUint},    // FlagOriginal
    {kTrackEntry, 0x55AF, Kind::kUint},    // FlagCommentary
    {kTrackEntry, 0x55EE, Kind::kUint},    // MaxBlockAdditionID
    {kTrackEntry, 0x56BB, Kind::kUint},    // SeekPreRoll
    {kTrackEntry, kTrackTimecodeScale, Kind::kFloat},
    {kTrackEntry, 0x536E, Kind::kText},  // Name
    {kTrackEntry, kCodecId, Kind::kText},
    {kTrackEntry, 0x63A2, Kind::kText},    // CodecPrivate
    {kTrackEntry, 0x22B59C, Kind::kText},  // Language
    {kTrackEntry, kVideo, Kind::kMaster},
    {kTrackEntry, kAudio, Kind::kMaster},
    {kTrackEntry, 0xE2, Kind::kRefuse},    // TrackOperation
    {kTrackEntry, 0x6D80, Kind::kRefuse},  // ContentEncodings
    {kTrackEntry, 0x41E4, Kind::kRefuse},  // BlockAdditionMapping

    {kVideo, 0x54B0, Kind::kUint},     // DisplayWidth
    {kVideo, 0x54BA, Kind::kUint},     // DisplayHeight
    {kVideo, 0xB0, Kind::kUint},       // PixelWidth
    {kVideo, 0xBA, Kind::kUint},       // PixelHeight
    {kVideo, 0x53C0, Kind::kUint},     // AlphaMode
    {kVideo, 0x54B2, Kind::kUint},     // DisplayUnit
    {kVideo, 0x9A, Kind::kUint},       // FlagInterlaced
    {kVideo, 0x9D, Kind::kUint},       // FieldOrder
    {kVideo, 0x53B8, Kind::kUint},     // StereoMode
    {kVideo, 0x2383E3, Kind::kFloat},  // FrameRate
    {kVideo, 0x2EB524, Kind::kText},   // ColourSpace
    {kVideo, kColour, Kind::kMaster},
    {kVideo, 0x7670, Kind::kRefuse},  // Projection
    {kColour, 0x55B1, 0x55BD, Kind::kUint},
    {kColour, kMasteringMetadata, Kind::kMaster},
    {kMasteringMetadata, 0x55D1, 0x55DA, Kind::kFloat},

    {kAudio, kSamplingFrequency, Kind::kFloat},
    {kAudio, kOutputSamplingFrequency, Kind::kFloat},
    {kAudio, 0x6264, Kind::kUint},  // BitDepth
    {kAudio, 0x9F, Kind::kUint},    // Channels

    {kTags, kTag, Kind::kMaster},
    {kTag, kSimpleTag, Kind::kMaster},
    {kTag, kTargets, Kind::kMaster},
    {kSimpleTag, 0x45A3, Kind::kText},  // TagName
    {kSimpleTag, 0x4487, Kind::kText},  // TagString
    {kSimpleTag, 0x447A, Kind::kText},  // TagLanguage
    {kSimpleTag, 0x4484, Kind::kUint},  // TagDefault
    {kSimpleTag, 0x44B4, Kind::kUint},  // TagDefault, as an old muxer wrote it
    {kSimpleTag, kSimpleTag, Kind::kMaster},
    {kTargets, 0x63CA, Kind::kText},  // TargetType
    {kTargets, 0x68CA, Kind::kUint},  // TargetTypeValue
    {kTargets, 0x63C5, Kind::kUint},  // TagTrackUID
    {kTargets, 0x63C4, Kind::kUint},  // TagChapterUID
    {kTargets, 0x63C6, Kind::kUint},  // TagAttachmentUID

    {kCues, kCuePoint, Kind::kMaster},
    {kCuePoint, 0xB3, Kind::kUint},  // CueTime
    {kCuePoint, kCueTrackPositions, Kind::kMaster},
    {kCueTrackPositions, 0xF7, Kind::kUint},  // CueTrack
    {kCueTrackPositions, 0xF1, Kind::kUint},  // CueClusterPosition

    {kChapters, kEditionEntry, Kind::kMaster},
    {kEditionEntry, kChapterAtom, Kind::kMaster},
    // A ChapterAtom's nested atoms are skipped, as every child without a rule.
    {kChapterAtom, 0x91, Kind::kUint},    // ChapterTimeStart
    {kChapterAtom, 0x92, Kind::kUint},    // ChapterTimeEnd
    {kChapterAtom, 0x73C4, Kind::kUint},  // ChapterUID
    {kChapterAtom, kChapterDisplay, Kind::kMaster},
    {kChapterDisplay, 0x85, Kind::kText},  // ChapString

    {kAttachments, kAttachedFile, Kind::kMaster},
    {kAttachedFile, 0x46AE, Kind::kUint},  // FileUID
    {kAttachedFile, 0x466E, Kind::kText},  // FileName
    {kAttachedFile, 0x4660, Kind::kText},  // FileMimeType
    {kAttachedFile, 0x467E, Kind::kText},  // FileDescription
    {kAttachedFile, kFileData, Kind::kFile},
};

// Whether no two rules of one parent name the same ID, so that the first
// rule that matches is the only one.
constexpr bool RulesDisjoint() {
    for (std::size_t i = 0; i < std::size(kChildRules); ++i) {
        for (std::size_t j = i + 1; j < std::size(kChildRules); ++j) {
            const ChildRule& a = kChildRules[i];
            const ChildRule& b = kChildRules[j];
            if (a.parent == b.parent && a.first <= b.last && b.first <= a.last) {
                return false;
            }
        }
    }
    return true;
}
static_assert(RulesDisjoint());

// How a child id of parent is read: as its rule says, skipped when its
// parent has rules but it has none, refused under any other parent.
Kind KindOf(std::uint32_t parent, std::uint32_t id) {
    bool parsed = false;
    for (const ChildRule& rule : kChildRules) {
        if (rule.parent != parent) {
            continue;
        }
        if (id >= rule.first && id <= rule.last) {
            return rule.kind;
        }
        parsed = true;
    }
    return parsed ? Kind::kSkip : Kind::kRefuse;
}

struct Element {
    std::uint32_t id = 0;
    std::int64_t start = 0;  // of its ID
    std::int64_t data = 0;   // of its contents
    std::uint64_t size = 0;  // kUnknownSize when the writer left it open
    std::int64_t End() const { return data + static_cast<std::int64_t>(size); }
};

// Bytes of the file from offset base on, read as EBML.
class Bytes {
public:
    Bytes(std::vector<std::uint8_t> bytes, std::int64_t base, std::int64_t fileSize)
        : bytes_(std::move(bytes)), base_(base), fileSize_(fileSize) {}

    // Set once a read wanted bytes past those held that the file has.
    bool WantedMore() const noexcept { return wantedMore_; }

    // The EBML number at pos of at most maxLength bytes, as libavformat reads
    // it: its length in bytes, and its value with the length marker (an ID)
    // or without it (a size).
    bool Number(std::int64_t pos, int maxLength, bool keepMarker, std::uint64_t& value,
                int& length) {
        if (!Holds(pos, 1)) {
            return false;
        }
        const std::uint8_t first = At(pos);
        length = std::countl_zero(first) + 1;
        if (first == 0 || length > maxLength || !Holds(pos, length)) {
            return false;
        }
        value = keepMarker ? first : first & (0xFFu >> length);
        for (int i = 1; i < length; ++i) {
            value = value << 8 | At(pos + i);
        }
        return true;
    }

    // The ID at pos.
    std::optional<std::uint32_t> Id(std::int64_t pos, int& length) {
        std::uint64_t id = 0;
        if (!Number(pos, 4, true, id, length)) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(id);
    }

    // The element at pos, when its header is whole and its size known and
    // within end.
    std::optional<Element> ElementAt(std::int64_t pos, std::int64_t end) {
        int idLength = 0;
        int sizeLength = 0;
        std::uint64_t size = 0;
        const auto id = Id(pos, idLength);
        if (!id || !Number(pos + idLength, 8, false, size, sizeLength)) {
            return std::nullopt;
        }
        Element element{*id, pos, pos + idLength + sizeLength, size};
        if (size + 1 == std::uint64_t{1} << (7 * sizeLength) || element.data > end ||
            size > static_cast<std::uint64_t>(end - element.data)) {
            return std::nullopt;
        }
        return element;
    }

    std::uint64_t Uint(const Element& element, std::uint64_t absent) {
        if (element.size == 0) {
            return absent;
        }
        std::uint64_t value = 0;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(element.size); ++i) {
            value = value << 8 | At(element.data + i);
        }
        return value;
    }

    double Float(const Element& element, double absent) {
        const std::uint64_t bits = Uint(element, 0);
        if (element.size == 4) {
            return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        }
        return element.size == 8 ? std::bit_cast<double>(bits) : absent;
    }

    // A string as libavformat keeps it: up to its first NUL.
    std::string_view Text(const Element& element) {
        const auto* begin = reinterpret_cast<const char*>(bytes_.data() + (element.data - base_));
        const std::string_view text(begin, static_cast<std::size_t>(element.size));
        return text.substr(0, text.find('\0'));
    }

    // Whether the children of master are all ones libavformat reads without
    // a failure, down to its leaves.
    bool Sound(const Element& master, int depth, int& budget) {
        if (!Holds(master.data, static_cast<std::int64_t>(master.size))) {
            return false;
        }
        for (std::int64_t pos = master.data; pos < master.End();) {
            const auto child = ElementAt(pos, master.End());
            if (!child || --budget < 0) {
                return false;
            }
            pos = child->End();
            if (child->id == kVoid || child->id == kCrc32) {
                continue;
            }
            switch (KindOf(master.id, child->id)) {
                case Kind::kSkip:
                    break;
                case Kind::kUint:
                    if (child->size > 8) {
                        return false;
                    }
                    break;
                case Kind::kFloat:
                    if (child->size != 0 && child->size != 4 && child->size != 8) {
                        return false;
                    }
                    break;
                case Kind::kText:
                    if (child->size > kMaxLeafBytes) {
                        return false;
                    }
                    break;
                case Kind::kFile:
                    break;  // within the head, which is bounded
                case Kind::kMaster:
                    if (depth >= kMaxDepth || !Sound(*child, depth + 1, budget)) {
                        return false;
                    }
                    break;
                case Kind::kRefuse:
                    return false;
            }
        }
        return true;
    }

    // Calls visit with each child of a master that Sound accepted.
    template <typename Visit>
    void Children(const Element& master, Visit visit) {
        for (std::int64_t pos = master.data; pos < master.End();) {
            const Element child = *ElementAt(pos, master.End());
            visit(child);
            pos = child.End();
        }
    }

private:
    bool Holds(std::int64_t pos, std::int64_t count) {
        if (pos >= base_ && count >= 0 &&
            count <= static_cast<std::int64_t>(bytes_.size()) - (pos - base_)) {
            return true;
        }
        if (pos >= base_ && pos - base_ + count <= fileSize_ - base_) {
            wantedMore_ = true;
        }
        return false;
    }
    std::uint8_t At(std::int64_t pos) const {
        return bytes_[static_cast<std::size_t>(pos - base_)];
    }

    std::vector<std::uint8_t> bytes_;
    std::int64_t base_ = 0;
    std::int64_t fileSize_ = 0;
    bool wantedMore_ = false;
};

struct SeekEntry {
    std::uint64_t id = 0;
    std::uint64_t position = 0;
};

// Appends the entries of a SeekHead that Sound accepted, with libavformat's
// defaults for a missing ID (0) or position (all ones: none).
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

// What the head says, as far as the length goes.
struct Head {
    std::int64_t segmentStart = 0;  // of the Segment's contents
    std::uint64_t timeScale = 0;
    double duration = 0;
    bool plays = false;
    std::vector<SeekEntry> entries;
    std::vector<std::pair<std::uint32_t, std::int64_t>> parsed;  // level-1 elements read
};

enum class Outcome { kRead, kRefused, kShort };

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
// into head; false unless it holds each once.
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
    return scales == 1 && durations == 1;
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
    return !refuse && count + attachedFiles <= kMaxStreams;
}

// Reads the EBML header, the Segment and its elements up to the first
// Cluster from bytes (the file from its start), as libavformat's
// matroska_read_header does before it follows the SeekHead.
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
    const auto segment = bytes.ElementAt(ebml->End(), fileSize);
    if (!segment || segment->id != kSegment) {
        return Failed(bytes);
    }
    head.segmentStart = segment->data;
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

// An ID libavformat takes for one of a level-1 element.
bool ValidId(std::uint32_t id) {
    const int bits = static_cast<int>(std::bit_width(id)) - 1;
    return id != 0 && (bits + 7) / 8 == 8 - bits % 8;
}

// Whether following the SeekHead entries, as libavformat does after the
// head, can read nothing but elements that leave the length and the streams
// as they are: Tags, Chapters, Cues, Clusters and unknown elements (or
// nothing, past the end). SeekHeads are followed in turn. libavformat reads
// the entries' targets whatever ID they name, once each, Info and Tracks
// never again, and stops at the first that fails to parse: this follows
// them all.
bool SeekTargetsHarmless(const MediaFile& file, Head& head) {
    std::set<std::pair<std::uint32_t, std::int64_t>> done(head.parsed.begin(), head.parsed.end());
    int targets = 0;
    for (std::size_t i = 0; i < head.entries.size(); ++i) {
        const SeekEntry entry = head.entries[i];
        const auto id = static_cast<std::uint32_t>(entry.id);
        const auto pos = static_cast<std::int64_t>(entry.position +
                                                   static_cast<std::uint64_t>(head.segmentStart));
        if (id != entry.id || pos < head.segmentStart || !ValidId(id) || id == kCluster ||
            id == kCues || id == kInfo || id == kTracks || !done.emplace(id, pos).second) {
            continue;
        }
        if (++targets > kMaxTargets || file.PastDeadline()) {
            return false;
        }
        Bytes target(file.Bytes(pos, 16), pos, file.Size());
        int idLength = 0;
        const auto found = target.Id(pos, idLength);
        if (!found) {
            continue;  // libavformat fails to parse it
        }
        if (*found == kInfo || *found == kTracks || *found == kAttachments) {
            return false;
        }
        if (*found != kSeekHead) {
            continue;
        }
        // One named otherwise that was read already only repeats its entries.
        if (id != kSeekHead && !done.emplace(kSeekHead, pos).second) {
            continue;
        }
        const auto header = target.ElementAt(pos, file.Size());
        if (!header || header->size > kMaxSeekHead) {
            return false;
        }
        Bytes seekHead(file.Bytes(pos, static_cast<std::size_t>(header->End() - pos)), pos,
                       file.Size());
        int budget = kMaxElements;
        if (!seekHead.Sound(*header, 2, budget)) {
            return false;
        }
        AddEntries(seekHead, *header, head.entries);
        if (head.entries.size() > static_cast<std::size_t>(kMaxElements)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> MatroskaLengthMilliseconds(
    const MediaFile& file, std::chrono::steady_clock::time_point deadline) {
    Head head;
    Outcome outcome = Outcome::kShort;
    for (const std::size_t size : kHeadReads) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        Bytes bytes(file.Bytes(0, size), 0, file.Size());
        head = Head{};
        outcome = ReadHead(bytes, file.Size(), head);
        if (outcome != Outcome::kShort || static_cast<std::int64_t>(size) >= file.Size()) {
            break;
        }
    }
    if (outcome != Outcome::kRead || !head.plays || head.timeScale == 0 ||
        !SeekTargetsHarmless(file, head) || std::chrono::steady_clock::now() >= deadline) {
        return std::nullopt;
    }
    // libavformat's length in microseconds, in its double arithmetic,
    // truncated; then rounded to milliseconds as the probe rounds it.
    const double microseconds =
        head.duration * static_cast<double>(head.timeScale) * 1000 / 1'000'000;
    if (!(microseconds >= 1 && microseconds < 0x1p62)) {
        return std::nullopt;
    }
    const std::int64_t ms = (static_cast<std::int64_t>(microseconds) + 500) / 1000;
    // A length that leaves fewer than kThinBytesPerSecond to each second is
    // checked against the packets by libavformat.
    __extension__ typedef __int128 Wide;
    if (ms <= 0 || Wide{file.Size()} * 1000 < Wide{ms} * kThinBytesPerSecond) {
        return std::nullopt;
    }
    return ms;
}

}  // namespace kelvaron
