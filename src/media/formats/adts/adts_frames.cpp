#include "media/formats/adts/adts_frames.h"

#include "media/file_window.h"

namespace kelvaron {
namespace {

// Whether h starts a header of a known rate with room for its blocks (the
// smallest raw data block, one channel of silence, takes 4 bytes).
bool ReadAdtsHeader(const std::uint8_t* h, AdtsHeader& header) {
    return ReadAdtsFields(h, header) && header.rateIndex < kAacSampleRates.size() &&
           header.length >= static_cast<std::int64_t>(kAdtsHeaderBytes) +
                                (header.crc ? 2 * header.blocks : 0) + 4 * header.blocks;
}

}  // namespace

std::optional<SampleCount> AdtsFrameSamples(const std::uint8_t* bytes, std::size_t size) {
    if (size < kAdtsHeaderBytes) {
        return std::nullopt;
    }
    AdtsHeader frame;
    if (!ReadAdtsHeader(bytes, frame)) {
        return std::nullopt;
    }
    return SampleCount{1024 * frame.blocks, kAacSampleRates[frame.rateIndex]};
}

std::optional<SampleCount> AdtsLength(const MediaFile& file, std::int64_t start) {
    // No length is stated: every frame's header is read, to the file's end.
    file.ExpectReads(MediaFile::ReadPattern::kWholeFile);
    FileWindow window(file);
    std::int64_t at = start;
    std::int64_t rate = 0;
    std::int64_t samples = 0;
    int frames = 0;
    while (at < file.Size()) {
        const auto h = window.At(at, kAdtsHeaderBytes);
        if (window.TimedOut()) {
            return std::nullopt;
        }
        // Sync, layer 0, a known rate index, the same rate as the first frame.
        AdtsHeader frame;
        if (h.empty() || !ReadAdtsHeader(h.data(), frame) ||
            (rate != 0 && kAacSampleRates[frame.rateIndex] != rate) ||
            at + frame.length > file.Size()) {
            break;
        }
        rate = kAacSampleRates[frame.rateIndex];
        samples += 1024 * frame.blocks;
        ++frames;
        at += frame.length;
    }
    if (frames == 0 || (frames < 3 && at != file.Size())) {
        return std::nullopt;
    }
    return SampleCount{samples, rate};
}

}  // namespace kelvaron
