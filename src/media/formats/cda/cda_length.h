// The length of a CD audio track file (".cda").
//
// In: the bytes of the file. A ".cda" file is a 44-byte RIFF "CDDA" file whose
// "fmt " chunk holds the track number, the disc serial, the track's first
// sector and its length in sectors (75 a second), then both again as
// minute:second:frame. Out: the recorded length in whole milliseconds, or
// nothing when the header cannot be read, its two lengths disagree or it is
// longer than a disc holds (100 minutes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace kelvaron {

// True when the path's extension is ".cda" in any case.
bool HasCdaExtension(const std::filesystem::path& path);

std::optional<std::int64_t> CdaLengthMilliseconds(std::span<const std::uint8_t> bytes);

}  // namespace kelvaron
