/*
 * Checks AddBslash on plain strings, and FolderExists against real folders, files and links made
 * under the temporary directory.
 */
#include "walk/path_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kelvaron {
namespace {

TEST(PathHelpers, AddBslashAppendsOneSeparator) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"/music", "/music/"},   {"/", "/"},      {"", "/"},
        {"a/b/", "a/b/"},        {"a\\", "a\\/"},  // a backslash is an ordinary character here
        {"bad\xff", "bad\xff/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddBslash(c.text), c.expected) << c.text;
    }
}

TEST(PathHelpers, FolderExistsOnlyForFolders) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("kelvaron-path-" + std::to_string(getpid()));
    fs::create_directories(root / "folder");
    std::ofstream(root / "file") << "x";
    fs::create_directory_symlink(root / "folder", root / "link");
    // Nothing creates "missing", so it is both this link's absent target and the absent path
    // checked below.
    fs::create_symlink(root / "missing", root / "dangling");

    EXPECT_TRUE(FolderExists(root / "folder"));
    EXPECT_TRUE(FolderExists(AddBslash((root / "folder").native())));
    EXPECT_TRUE(FolderExists(root / "link"));
    EXPECT_FALSE(FolderExists(root / "file"));
    EXPECT_FALSE(FolderExists(root / "dangling"));
    EXPECT_FALSE(FolderExists(root / "missing"));
    EXPECT_FALSE(FolderExists(""));
    EXPECT_FALSE(FolderExists(root / "file" / "below"));  // not a folder on the way
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this removal, which
    // deletes the links themselves and does not follow them.
    fs::remove_all(root);
}

}  // namespace
}  // namespace kelvaron
