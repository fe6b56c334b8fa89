// A file name as the file managers of GLib-based desktops (GNOME Files,
// Nemo, Thunar, PCManFM) show it: a name in valid UTF-8 as it is; in a name
// that is not, each byte that does not belong to a valid UTF-8 sequence
// shown as U+FFFD, and a note after the name (" (invalid encoding)") that
// says why. The bytes themselves stay in the history entry's path.
#pragma once

#include <string>
#include <string_view>

namespace kelvaron {

// Whether bytes are valid UTF-8: no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut short.
bool IsValidUtf8(std::string_view bytes);

// name as shown, in UTF-8; invalidNote is appended to a name that is not
// valid UTF-8 (the window gives it translated).
std::string ShownName(std::string_view name, std::string_view invalidNote);

}  // namespace kelvaron
