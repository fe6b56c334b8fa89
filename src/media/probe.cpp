#include "media/probe.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <span>

#include "media/avformat/media_avformat.h"
#include "media/bounds.h"
#include "media/container_head.h"
#include "media/formats/id3/id3_tags.h"
#include "media/media_file.h"
#include "media/reader.h"
#include "media/readers.h"
#include "media/signature/media_signature.h"

namespace kelvaron {
namespace {

// A file that takes longer than this to measure (a stalled read) measures 0,
// so a drop always ends. Large files whose packets must be read to the end
// get one more second for every 50 MiB they hold on disk, what even a slow
// disk delivers. The holes of a sparse file earn no time: they cost no disk
// reads, and a terabyte of holes would otherwise grant hours.
constexpr std::chrono::seconds kTimeLimit{20};
constexpr std::int64_t kBytesPerExtraSecond = 50 * 1024 * 1024;

// The first kReaderHeadBytes at offset of file (fewer at its end), in bytes.
std::span<const std::uint8_t> HeadAt(const MediaFile& file, std::int64_t offset,
                                     std::array<std::uint8_t, kReaderHeadBytes>& bytes) {
    return std::span<const std::uint8_t>(bytes).first(file.ReadAt(offset, bytes));
}

// The length a reader's answer gives: its own, the module's, or none.
std::optional<std::int64_t> Answered(const ReaderAnswer& answer, const ReaderInput& input) {
    switch (answer.kind) {
        case ReaderAnswer::Kind::kLength:
            return answer.milliseconds;
        case ReaderAnswer::Kind::kAskModule:
            return AvformatLengthMilliseconds(input.file, input.path, answer.demuxer,
                                              answer.readPackets);
        case ReaderAnswer::Kind::kNotMine:
        case ReaderAnswer::Kind::kNotMedia:
            break;
    }
    return std::nullopt;
}

// The length of the open file: the first reader of the table that takes it
// decides; when none does, libavformat, unless the signature check shows
// bytes it could not take for media (random data, text, an archive), which
// measure 0 without loading FFmpeg.
std::optional<std::int64_t> MeasureOpenFile(const MediaFile& file,
                                            const std::filesystem::path& path) {
    std::array<std::uint8_t, kReaderHeadBytes> headBytes;
    std::array<std::uint8_t, kReaderHeadBytes> streamBytes;
    const auto head = HeadAt(file, 0, headBytes);
    const std::int64_t start = Id3v2End(file);
    const ReaderInput input{file, path, head, start,
                            start == 0 ? head : HeadAt(file, start, streamBytes)};
    for (const Reader& reader : Readers()) {
        if (reader.looksLikeMine(input)) {
            const ReaderAnswer answer = reader.measure(input);
            if (answer.kind != ReaderAnswer::Kind::kNotMine) {
                return Answered(answer, input);
            }
        }
    }
    const char* demuxer = DemuxerForHead(head.data(), head.size());
    if (demuxer == nullptr &&
        !MayBeMedia(file.Bytes(0, kSignatureHeadBytes), path.native(), file.Size())) {
        return std::nullopt;
    }
    return AvformatLengthMilliseconds(file, path, demuxer);
}

// The length of the file at path, measured until deadline (by default the
// time limit of its size); nothing past it, whatever the readers had read by
// then (a MIDI file cut short by the deadline would measure its first part).
// readError, when given, is set to the errno of a failure to open or read
// the file, 0 when it was read (media or not).
std::optional<std::int64_t> MeasureMilliseconds(
    const std::filesystem::path& path,
    std::optional<std::chrono::steady_clock::time_point> deadline,
    void (*limitKnown)(std::chrono::seconds) noexcept = nullptr,
    KnownKind kind = KnownKind::kUnknown, int* readError = nullptr) {
    auto file = MediaFile::OpenRegular(path, kind, readError);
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
    const auto ms = MeasureOpenFile(*file, path);
    if (readError != nullptr && file->ReadError() != 0) {
        *readError = file->ReadError();
        return std::nullopt;  // what was read of it may be any part
    }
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

ProbeMediaResult ProbeMedia(const std::filesystem::path& path,
                            void (*limitKnown)(std::chrono::seconds) noexcept, KnownKind kind) {
    ProbeMediaResult result;
    result.length =
        ToSeconds(MeasureMilliseconds(path, std::nullopt, limitKnown, kind, &result.readError));
    return result;
}

Fixed4 ProbeMediaLengthUntil(const std::filesystem::path& path,
                             std::chrono::steady_clock::time_point deadline) {
    return ToSeconds(MeasureMilliseconds(path, deadline));
}

}  // namespace kelvaron
