/*
 * Matches the opening bytes against fixed signatures one after another, the first match giving the
 * name, and answers yes-or-no questions about one container through that same chain, so the two
 * cannot disagree.
 */
#include "media/container_head.h"

#include <array>
#include <cstring>
#include <string_view>

namespace kelvaron {
namespace {

// The size test comes first, so a short head is a mismatch and is never read past its end: "ftyp"
// at 4 needs 8 bytes.
bool Starts(const std::uint8_t* head, std::size_t size, std::size_t at, std::string_view text) {
    return size >= at + text.size() && std::memcmp(head + at, text.data(), text.size()) == 0;
}

}  // namespace

const char* DemuxerForHead(const std::uint8_t* head, std::size_t size) {
    static constexpr std::array<std::uint8_t, 8> kAsf{0x30, 0x26, 0xB2, 0x75,
                                                      0x8E, 0x66, 0xCF, 0x11};
    static constexpr std::array<std::uint8_t, 4> kEbml{0x1A, 0x45, 0xDF, 0xA3};
    // Bytes 0 to 3 hold the box's size, which varies, so only the type after it is compared.
    if (Starts(head, size, 4, "ftyp")) {
        return "mov";
    }
    if (Starts(head, size, 0, "OggS")) {
        return "ogg";
    }
    if (size >= kEbml.size() && std::memcmp(head, kEbml.data(), kEbml.size()) == 0) {
        return "matroska";
    }
    // FORM opens other IFF files too, so the type at 8, past the chunk size, decides; fewer than
    // 12 bytes never match.
    if (Starts(head, size, 0, "FORM") &&
        (Starts(head, size, 8, "AIFF") || Starts(head, size, 8, "AIFC"))) {
        return "aiff";
    }
    if (size >= kAsf.size() && std::memcmp(head, kAsf.data(), kAsf.size()) == 0) {
        return "asf";
    }
    if (Starts(head, size, 0, "RIFF") && Starts(head, size, 8, "AVI ")) {
        return "avi";
    }
    // The pack header of an MPEG program stream (also VOB): libavformat's
    // probe scores a short one too low to be taken from its content alone.
    if (Starts(head, size, 0, std::string_view("\0\0\1\xBA", 4))) {
        return "mpeg";
    }
    return nullptr;
}

// Compares text, not pointers, since demuxer may be another copy of the name; it must not be null.
bool HeadShows(std::span<const std::uint8_t> head, const char* demuxer) {
    const char* shown = DemuxerForHead(head.data(), head.size());
    return shown != nullptr && std::strcmp(shown, demuxer) == 0;
}

}  // namespace kelvaron
