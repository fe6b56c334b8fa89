#include "media/probe.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "media/asf_length.h"
#include "media/avformat/media_avformat.h"
#include "media/cda_length.h"
#include "media/matroska_length.h"
#include "media/media_file.h"
#include "media/media_headers.h"
#include "media/media_signature.h"
#include "media/midi_length.h"
#include "media/mp3_frames.h"
#include "media/mp4_length.h"
#include "media/mpeg_ts.h"
#include "media/ogg_length.h"

namespace kelvaron {
namespace {

// A file that takes longer than this to measure (a stalled read) measures 0,
// so a drop always ends. Large files whose packets must be read to the end
// get one more second for every 50 MiB they hold on disk, what even a slow
// disk delivers. The holes of a sparse file earn no time: they cost no disk
// reads, and a terabyte of holes would otherwise grant hours.
constexpr std::chrono::seconds kTimeLimit{20};
constexpr std::int64_t kBytesPerExtraSecond = 50 * 1024 * 1024;

// Larger "MIDI" files are not music: real ones are a few hundred kilobytes,
// and the reader holds the whole file.
constexpr std::int64_t kMaxMidiBytes = 16 * 1024 * 1024;
// No music is silent this long in every track at once: a longer stretch is a
// damaged delta time or tempo.
constexpr std::int64_t kMaxMidiSilenceMs = 60'000;

std::optional<std::int64_t> Milliseconds(std::optional<SampleCount> samples) {
    if (!samples) {
        return std::nullopt;
    }
    return RoundedMilliseconds(samples->count, samples->rate);
}

bool IsMp3Frame(const std::vector<std::uint8_t>& head) {
    // Frame sync and any layer but the reserved 0 (which ADTS AAC uses).
    return head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0;
}

bool IsAdtsFrame(const std::vector<std::uint8_t>& head) {
    return head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0;
}

// The length a container states in its head, read by hand for the kinds
// that hold most users' files, so that they measure without loading FFmpeg;
// nothing for a file whose layout the reader leaves to libavformat.
std::optional<std::int64_t> HeadStatedLength(const char* demuxer, const MediaFile& file,
                                             std::chrono::steady_clock::time_point deadline) {
    const std::string_view name = demuxer != nullptr ? demuxer : "";
    if (name == "asf") {
        return AsfLengthMilliseconds(file, deadline);
    }
    if (name == "matroska") {
        return MatroskaLengthMilliseconds(file, deadline);
    }
    if (name == "mov") {
        return Mp4LengthMilliseconds(file, deadline);
    }
    return std::nullopt;
}

// The length of a file that is none of the containers recognised by their
// first bytes: FLAC, ADTS or MPEG audio (behind an ID3v2 tag or not), else
// whatever libavformat finds, unless the head can be no media at all.
std::optional<std::int64_t> MeasureStreamOrProbe(const MediaFile* file,
                                                 const std::filesystem::path& path,
                                                 const std::vector<std::uint8_t>& head,
                                                 std::chrono::steady_clock::time_point deadline) {
    const std::int64_t start = Id3v2End(*file);
    const std::vector<std::uint8_t> stream = start == 0 ? head : file->Bytes(start, 16);
    if (stream.size() >= 4 && std::memcmp(stream.data(), "fLaC", 4) == 0) {
        bool checkFrames = false;
        if (auto flac = Milliseconds(FlacLength(*file, start, checkFrames))) {
            return flac;
        }
        // A damaged STREAMINFO is final: libavformat would time the frames
        // at its rate (4 Hz made an hour and a half of half a second).
        if (!checkFrames) {
            return std::nullopt;
        }
        return AvformatLengthMilliseconds(*file, path, "flac", deadline, true);
    }
    if (IsAdtsFrame(stream)) {
        if (auto adts = Milliseconds(AdtsLength(*file, start, deadline))) {
            return adts;
        }
    }
    if (IsMp3Frame(stream)) {
        bool cutShort = false;
        if (auto mp3 = Milliseconds(Mp3GaplessLength(*file, start, cutShort))) {
            return mp3;
        }
        // No frame count to believe: the frames are counted.
        if (auto mp3 = Milliseconds(Mp3FrameLength(*file, start, deadline))) {
            return mp3;
        }
        // libavformat too would take the frame count for the length.
        if (cutShort) {
            return AvformatLengthMilliseconds(*file, path, "mp3", deadline, true);
        }
    }
    const char* demuxer = DemuxerForHead(head.data(), head.size());
    // No known signature: MPEG audio after bytes of junk is still found by
    // its frames, before libavformat probes the content.
    if (demuxer == nullptr && !IsMp3Frame(stream)) {
        if (auto mp3 = Milliseconds(Mp3FrameLength(*file, start, deadline))) {
            return mp3;
        }
    }
    // Bytes libavformat could not take for media (random data, text, an
    // archive) measure 0 without loading FFmpeg.
    if (demuxer == nullptr &&
        !MayBeMedia(file->Bytes(0, kSignatureHeadBytes), path.native(), file->Size())) {
        return std::nullopt;
    }
    if (auto stated = HeadStatedLength(demuxer, *file, deadline)) {
        return stated;
    }
    return AvformatLengthMilliseconds(*file, path, demuxer, deadline);
}

// The length of the open file, whose reads fail from deadline on.
std::optional<std::int64_t> MeasureOpenFile(const MediaFile* file,
                                            const std::filesystem::path& path,
                                            std::chrono::steady_clock::time_point deadline) {
    if (HasCdaExtension(path)) {
        return CdaLengthMilliseconds(file->Bytes(0, 64));
    }
    const std::vector<std::uint8_t> head = file->Bytes(0, 16);
    if (head.empty()) {
        return std::nullopt;
    }
    if (LooksLikeMidi(head)) {
        if (file->Size() > kMaxMidiBytes) {
            return std::nullopt;
        }
        const auto midi = ReadMidiTiming(file->Bytes(0, static_cast<std::size_t>(file->Size())));
        if (!midi || midi->longestSilence > kMaxMidiSilenceMs) {
            return std::nullopt;
        }
        return midi->milliseconds;
    }
    if (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
        std::memcmp(head.data() + 8, "WAVE", 4) == 0) {
        if (auto wav = Milliseconds(WavLength(*file))) {
            return wav;
        }
        return AvformatLengthMilliseconds(*file, path, "wav", deadline);
    }
    if (head.size() >= 12 && std::memcmp(head.data(), "FORM", 4) == 0 &&
        (std::memcmp(head.data() + 8, "AIFF", 4) == 0 ||
         std::memcmp(head.data() + 8, "AIFC", 4) == 0)) {
        if (auto aiff = Milliseconds(AiffLength(*file))) {
            return aiff;
        }
        return AvformatLengthMilliseconds(*file, path, "aiff", deadline);
    }
    if (head.size() >= 4 && std::memcmp(head.data(), "OggS", 4) == 0) {
        if (auto ogg = OggLengthMilliseconds(*file, deadline)) {
            return ogg;
        }
        return AvformatLengthMilliseconds(*file, path, "ogg", deadline);
    }
    if ((head[0] == 0x47 || (head.size() > 4 && head[4] == 0x47)) && LooksLikeMpegTs(*file)) {
        if (auto ts = MpegTsLengthMilliseconds(*file, deadline)) {
            return ts;
        }
        // Probed: libavformat named "mpegts" does not find 192-byte packets.
        return AvformatLengthMilliseconds(*file, path, nullptr, deadline);
    }
    return MeasureStreamOrProbe(file, path, head, deadline);
}

// The length of the file at path, measured until deadline (by default the
// time limit of its size); nothing past it, whatever the readers had read by
// then (a MIDI file cut short by the deadline would measure its first part).
std::optional<std::int64_t> MeasureMilliseconds(
    const std::filesystem::path& path,
    std::optional<std::chrono::steady_clock::time_point> deadline,
    void (*limitKnown)(std::chrono::seconds) noexcept = nullptr,
    KnownKind kind = KnownKind::kUnknown) {
    auto file = MediaFile::OpenRegular(path, kind);
    if (!file) {
        return std::nullopt;
    }
    if (!deadline) {
        const std::chrono::seconds limit = ProbeTimeLimit(file->StoredSize());
        if (limitKnown != nullptr) {
            limitKnown(limit);
        }
        deadline = std::chrono::steady_clock::now() + limit;
    }
    file->SetDeadline(*deadline);
    const auto ms = MeasureOpenFile(&*file, path, *deadline);
    if (file->PastDeadline()) {
        return std::nullopt;
    }
    return ms;
}

Fixed4 ToSeconds(std::optional<std::int64_t> ms) {
    if (!ms || *ms <= 0 || *ms > std::numeric_limits<std::int64_t>::max() / 10) {
        return Fixed4{};
    }
    return Fixed4::FromRaw(*ms * 10);
}

}  // namespace

std::chrono::seconds ProbeTimeLimit(std::int64_t storedBytes) noexcept {
    return kTimeLimit +
           std::chrono::seconds(std::max<std::int64_t>(storedBytes, 0) / kBytesPerExtraSecond);
}

std::chrono::seconds ProbeTimeLimit(const std::filesystem::path& path) {
    const auto file = MediaFile::OpenRegular(path);
    return ProbeTimeLimit(file ? file->StoredSize() : 0);
}

Fixed4 ProbeMediaLength(const std::filesystem::path& path) {
    return ToSeconds(MeasureMilliseconds(path, std::nullopt));
}

Fixed4 ProbeMediaLength(const std::filesystem::path& path,
                        void (*limitKnown)(std::chrono::seconds) noexcept, KnownKind kind) {
    return ToSeconds(MeasureMilliseconds(path, std::nullopt, limitKnown, kind));
}

Fixed4 ProbeMediaLengthUntil(const std::filesystem::path& path,
                             std::chrono::steady_clock::time_point deadline) {
    return ToSeconds(MeasureMilliseconds(path, deadline));
}

}  // namespace kelvaron
