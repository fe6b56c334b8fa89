#include "history/shown_name.h"

#include <cstddef>
#include <cstdint>

namespace kelvaron {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at the start of bytes; 0 when there
// is none (RFC 3629's table of well-formed sequences).
std::size_t SequenceAt(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;  // the range of the second byte
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t length = SequenceAt(bytes);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

std::string ShownName(std::string_view name, std::string_view invalidNote) {
    if (IsValidUtf8(name)) {
        return std::string(name);
    }
    std::string shown;
    shown.reserve(name.size() + 2 * name.size() / 3 + invalidNote.size());
    while (!name.empty()) {
        const std::size_t length = SequenceAt(name);
        if (length == 0) {
            shown += kReplacement;  // one for each byte, as GLib shows them
            name.remove_prefix(1);
        } else {
            shown += name.substr(0, length);
            name.remove_prefix(length);
        }
    }
    return shown + std::string(invalidNote);
}

}  // namespace kelvaron
