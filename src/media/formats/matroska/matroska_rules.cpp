// How libavformat's Matroska demuxer reads the children of the master
// elements it parses, as a table.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "media/formats/matroska/matroska_ebml.h"

namespace kelvaron::matroska {
namespace {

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

}  // namespace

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

}  // namespace kelvaron::matroska
