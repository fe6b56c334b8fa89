/*
 * Checks which lines of dragged URI text become local paths and that percent escapes decode to
 * single raw bytes. Lines for other schemes or hosts, comments and relative names give no path.
 */
#include "drops/uri_list.h"

#include <gtest/gtest.h>

namespace kelvaron {
namespace {

TEST(LocalPathsFromUriList, KeepsLocalFilesByteForByte) {
    // An encoded # or ? stays in the name, while a bare one ends the path. A decoded NUL drops the
    // whole line.
    const struct {
        const char* list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///music/a.wav\r\nfile:///music/b%20c.mp3\r\n", {"/music/a.wav", "/music/b c.mp3"}},
        {"file:///music/%E9t%E9.wav\n", {"/music/\xE9t\xE9.wav"}},  // Latin-1 bytes stay bytes
        {"file://localhost/music/b.wav\nfile:/music/c.wav\nFILE:///d.wav",
         {"/music/b.wav", "/music/c.wav", "/d.wav"}},
        {"# a comment\n\nfile:///a%23b%3F.wav\n", {"/a#b?.wav"}},  // encoded "#" and "?"
        {"file:///a.wav?query#fragment\nfile:///b.wav#x", {"/a.wav", "/b.wav"}},
        {"http://example.org/a.mp3\nsmb://server/share/a.mp3\nfile://otherhost/a.mp3\n", {}},
        {"file:///bad%00nul.wav\nfile://\nfile:relative.wav\n", {}},
        {"", {}},
        {"some dragged text", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalPathsFromUriList(QByteArray(c.list)), c.paths) << c.list;
    }
}

}  // namespace
}  // namespace kelvaron
