// The rules of the non-media signature check (media_signature.h) that look
// for what libavformat's probes look for: signatures at fixed offsets and
// anywhere in the window, and the frames and packets of headerless streams.
//
// In: the probe's window of a file's first bytes. Out: whether a rule finds
// something libavformat may take for media.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "media/bytes.h"

namespace kelvaron::signature {

using Bytes = std::span<const std::uint8_t>;

inline bool At(Bytes head, std::size_t offset, std::string_view text) {
    return head.size() >= offset + text.size() &&
           std::memcmp(head.data() + offset, text.data(), text.size()) == 0;
}

inline bool Anywhere(Bytes head, std::string_view text) {
    const auto* begin = reinterpret_cast<const char*>(head.data());
    return std::string_view(begin, head.size()).find(text) != std::string_view::npos;
}

// A signature at a fixed offset, or a box walk of an MP4 that its probe counts.
bool FixedTag(Bytes head);

// A sync word or key that a probe searches the whole window for.
bool PatternAnywhere(Bytes head);

// Frames or packets of a headerless stream in a row (MPEG audio, ADTS, LOAS,
// AC-3, MPEG-TS, DV, start codes of MPEG, H.261 and H.263 video, GSM).
bool HeaderlessStream(Bytes head);

}  // namespace kelvaron::signature
