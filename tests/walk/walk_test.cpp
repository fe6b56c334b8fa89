#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "walk/folder_walk.h"
#include "walk/path_helpers.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A temporary folder that the test fills; removed at the end, read rights
// given back first.
class WalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-walk-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        for (const auto& folder : locked_) {
            fs::permissions(folder, fs::perms::owner_all);
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path Folder(const std::string& relative) {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }
    fs::path File(const std::string& relative) {
        std::ofstream(root_ / relative) << "x";
        return root_ / relative;
    }
    // The found paths below root_, as text relative to it.
    template <typename Paths>
    std::vector<std::string> Relative(const Paths& paths) const {
        std::vector<std::string> result;
        const std::string prefix = root_.native() + "/";
        for (const auto& path : paths) {
            const std::string text(path);
            result.push_back(text.starts_with(prefix) ? text.substr(prefix.size()) : text);
        }
        return result;
    }
    std::vector<std::string> Walk(const std::string& relative = "") {
        EXPECT_TRUE(search_.SearchFolder(root_ / relative));
        EXPECT_EQ(search_.FoundCount(), search_.FoundPaths().size());
        return Relative(search_.FoundPaths());
    }

    fs::path root_;
    std::vector<fs::path> locked_;
    FolderSearch search_;
};

TEST(NaturalOrder, SortsAsAFileManagerLists) {
    // Each name sorts before the next.
    const std::vector<std::string> ordered = {"",
                                              "01",
                                              "1",
                                              "2",
                                              "10",
                                              "0010x",
                                              "A",
                                              "a",
                                              "a1",
                                              "a2b",
                                              "a10",
                                              "a10b",
                                              "A11",
                                              "b",
                                              "Track 2",
                                              "track 2.mp3",
                                              "Track 10",
                                              "track 100",
                                              "x99999999999999999999",
                                              "x100000000000000000000",
                                              "z",
                                              "\xe3\x81\x82",
                                              "\xff"};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_LT(CompareNatural(ordered[i], ordered[i + 1]), 0)
            << ordered[i] << " | " << ordered[i + 1];
        EXPECT_GT(CompareNatural(ordered[i + 1], ordered[i]), 0)
            << ordered[i] << " | " << ordered[i + 1];
    }
    EXPECT_EQ(CompareNatural("Track 2", "Track 2"), 0);
}

TEST_F(WalkTest, EachFolderBeforeItsContentsInNaturalOrder) {
    File("Track 10.mp3");
    File("track 2.mp3");
    Folder("Sub");
    File("Sub/c.wav");
    Folder("Sub/Deeper");
    File("Sub/Deeper/d.wav");
    File("a.mp3");
    File(".hidden");
    File("a.b.c");
    File("Sub/..x");
    EXPECT_THAT(Walk(),
                ElementsAre(".hidden", "a.b.c", "a.mp3", "Sub", "Sub/..x", "Sub/c.wav",
                            "Sub/Deeper", "Sub/Deeper/d.wav", "track 2.mp3", "Track 10.mp3"));
}

// Only "." and ".." are left out: names of dots alone are legal names of
// real files and folders.
TEST_F(WalkTest, NamesOfDotsAloneAreEntries) {
    File("...");
    Folder("....");
    File("..../.....");
    File(".a");
    EXPECT_THAT(Walk(), ElementsAre("...", "....", "..../.....", ".a"));
}

TEST_F(WalkTest, TrailingSeparatorGivesSinglSeparatorInPaths) {
    File("a.wav");
    ASSERT_TRUE(search_.SearchFolder(root_.native() + "/"));
    ASSERT_EQ(search_.FoundCount(), 1u);
    EXPECT_EQ(search_.FoundPaths()[0], (root_ / "a.wav").native());
    EXPECT_EQ(search_.FoundPaths().Path(0), root_ / "a.wav");
}

TEST_F(WalkTest, EmptyFoldersFileAndMissingPathFindNothing) {
    Folder("empty");
    File("file.wav");
    for (const fs::path& path :
         {root_ / "empty", root_ / "file.wav", root_ / "missing", fs::path()}) {
        EXPECT_FALSE(search_.SearchFolder(path)) << path;
        EXPECT_EQ(search_.FoundCount(), 0u);
        EXPECT_TRUE(search_.FoundPaths().empty());
    }
    // Only empty sub-folders: found, and they alone.
    Folder("only/x");
    Folder("only/y");
    EXPECT_THAT(Walk("only"), ElementsAre("only/x", "only/y"));
}

TEST_F(WalkTest, SecondCallHoldsNothingOfTheFirst) {
    File("one/a.wav");
    Folder("one");
    File("one/a.wav");
    Folder("two");
    File("two/b.wav");
    Walk("one");
    EXPECT_THAT(Walk("two"), ElementsAre("two/b.wav"));
    EXPECT_FALSE(search_.SearchFolder(root_ / "none"));
    EXPECT_TRUE(search_.FoundPaths().empty());
}

TEST_F(WalkTest, SearchFolderTreeAppendsAndCounts) {
    File("a.wav");
    PathList paths;
    paths.push_back("earlier");
    search_.SearchFolderTree(root_, paths);
    EXPECT_EQ(search_.FoundCount(), 1u);
    EXPECT_THAT(Relative(paths), ElementsAre("earlier", "a.wav"));
}

TEST_F(WalkTest, LinksToFoldersFollowedAndCyclesCut) {
    Folder("outside");
    File("outside/o.wav");
    Folder("tree/sub");
    File("tree/sub/s.wav");
    fs::create_directory_symlink(root_ / "outside", root_ / "tree/link");
    fs::create_directory_symlink(root_ / "tree", root_ / "tree/sub/up");  // back to the top
    fs::create_directory_symlink("../sub", root_ / "tree/sub/self");      // to its own folder
    fs::create_symlink(root_ / "nowhere", root_ / "tree/dangling");
    fs::create_symlink("loop", root_ / "tree/loop");  // points at itself
    EXPECT_THAT(Walk("tree"),
                ElementsAre("tree/dangling", "tree/link", "tree/link/o.wav", "tree/loop",
                            "tree/sub", "tree/sub/s.wav", "tree/sub/self", "tree/sub/up"));
}

// Each real folder is entered once in a walk, however many links lead to
// it; later ones are listed with nothing beneath them.
TEST_F(WalkTest, EachFolderEnteredOnce) {
    Folder("shared");
    File("shared/x.wav");
    Folder("top/real");
    File("top/real/r.wav");
    fs::create_directory_symlink(root_ / "shared", root_ / "top/a");
    fs::create_directory_symlink(root_ / "shared", root_ / "top/b");
    // Before the real folder in walk order, and after it.
    fs::create_directory_symlink("real", root_ / "top/0 early");
    fs::create_directory_symlink("real", root_ / "top/z late");
    fs::create_directory_symlink(root_ / "shared", root_ / "top/real/c");
    EXPECT_THAT(Walk("top"),
                ElementsAre("top/0 early", "top/0 early/c", "top/0 early/c/x.wav",
                            "top/0 early/r.wav", "top/a", "top/b", "top/real", "top/z late"));
}

// Folders d0 ... dN, each holding two links to the next: walked once each,
// not 2^N times (20 levels gave 3 million paths; 30 did not end).
TEST_F(WalkTest, FanOutOfLinksWalksEachFolderOnce) {
    constexpr int kLevels = 30;
    for (int i = 0; i <= kLevels; ++i) {
        Folder("d" + std::to_string(i));
    }
    for (int i = 0; i < kLevels; ++i) {
        const fs::path next = root_ / ("d" + std::to_string(i + 1));
        fs::create_directory_symlink(next, root_ / ("d" + std::to_string(i)) / "a");
        fs::create_directory_symlink(next, root_ / ("d" + std::to_string(i)) / "b");
    }
    File("d" + std::to_string(kLevels) + "/x.wav");
    const std::vector<std::string> found = Walk("d0");
    EXPECT_EQ(found.size(), 2u * kLevels + 1);
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [](const std::string& p) { return p.ends_with("/x.wav"); }),
              1);
}

// /proc and /sys link back into the whole system from every process and
// device (a walk of /sys found millions of paths and did not end): a link to
// them is listed with nothing beneath, and a walk of them finds nothing.
TEST_F(WalkTest, KernelFileSystemsAreNotEntered) {
    Folder("tree");
    File("tree/a.wav");
    std::vector<std::string> expected{"tree/a.wav"};
    for (const char* kernel : {"/proc", "/sys"}) {
        if (FolderExists(kernel)) {
            fs::create_directory_symlink(kernel, root_ / "tree" / (kernel + 1));
            expected.push_back(std::string("tree/") + (kernel + 1));
            EXPECT_FALSE(search_.SearchFolder(kernel)) << kernel;
        }
    }
    EXPECT_THAT(Walk("tree"), ElementsAreArray(expected));
}

TEST_F(WalkTest, NamesThatAreNotUtf8KeepTheirBytes) {
    const std::string odd = "bad\xff\xfe name.wav";
    Folder("m\xe9lange");
    File("m\xe9lange/" + odd);
    EXPECT_THAT(Walk(), ElementsAre("m\xe9lange", "m\xe9lange/" + odd));
    EXPECT_EQ(search_.FoundPaths().Path(1).native(), (root_ / ("m\xe9lange/" + odd)).native());
}

TEST_F(WalkTest, UnreadableSubFolderListedWithNothingBeneath) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder; the overlong-path test covers this case";
    }
    Folder("locked");
    File("locked/hidden.wav");
    File("z.wav");
    fs::permissions(root_ / "locked", fs::perms::none);
    locked_.push_back(root_ / "locked");
    EXPECT_THAT(Walk(), ElementsAre("locked", "z.wav"));
}

// Makes levels nested folders of the given name under root with calls
// relative to each parent, so the chain may be longer than a path can be.
void MakeChain(const fs::path& root, const std::string& name, int levels) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(child, 0);
        fd = child;
    }
    ::close(fd);
}

// A chain of folders deeper than a path the system accepts: the walk ends,
// lists the folder it cannot open, and goes on with the next entry.
TEST_F(WalkTest, FolderBeyondThePathLimitListedWithNothingBeneath) {
    const std::string name(200, 'd');
    const int levels = PATH_MAX / 201 + 2;
    MakeChain(root_, name, levels);
    File("z.wav");
    const std::vector<std::string> found = Walk();
    ASSERT_GE(found.size(), 3u);
    EXPECT_EQ(found.back(), "z.wav");
    EXPECT_LT(found.size(), static_cast<std::size_t>(levels) + 1);  // the deepest were not reached
    // The last folder listed could not be opened: its path is too long.
    EXPECT_GE(found[found.size() - 2].size() + root_.native().size() + 2,
              static_cast<std::size_t>(PATH_MAX));
}

TEST_F(WalkTest, DeepTreeWalksToTheBottom) {
    const int levels = 1500;
    MakeChain(root_, "d", levels);
    std::string relative;
    std::vector<std::string> expected;
    for (int i = 0; i < levels; ++i) {
        relative += (i == 0 ? "d" : "/d");
        expected.push_back(relative);
    }
    File(relative + "/end.wav");
    expected.push_back(relative + "/end.wav");
    EXPECT_THAT(Walk(), ElementsAreArray(expected));
}

// Entries come in walk order, each with what the listing told of it: only
// what the file system typed as a regular file is one; a link to one, a
// FIFO and a folder are left for the probe to look at.
TEST_F(WalkTest, VisitSeesEntriesInWalkOrder) {
    File("b.wav");
    Folder("a");
    File("a/x.wav");
    fs::create_symlink("b.wav", root_ / "c link.wav");
    ASSERT_EQ(mkfifo((root_ / "d pipe.wav").c_str(), 0600), 0);
    std::vector<std::string> seen;
    std::vector<std::string> regular;
    const std::size_t count = WalkFolderTree(root_, [&](std::string_view path, ListedKind kind) {
        seen.emplace_back(path);
        if (kind == ListedKind::kRegularFile) {
            regular.emplace_back(path);
        }
    });
    EXPECT_EQ(count, 5u);
    EXPECT_THAT(Relative(seen), ElementsAre("a", "a/x.wav", "b.wav", "c link.wav", "d pipe.wav"));
    EXPECT_THAT(Relative(regular), ElementsAre("a/x.wav", "b.wav"));
}

// With no thread reading ahead, the walk reads each sub-folder itself, and
// tells before each read, once it has reported everything before that
// folder's contents: a caller holding found paths back hands them on then.
TEST_F(WalkTest, TellsBeforeItWaitsForAFolder) {
    Folder("b");
    Folder("d");
    for (const char* file : {"a.wav", "b/c.wav", "d/e.wav", "f.wav"}) {
        File(file);
    }
    std::vector<std::string> seen;
    std::vector<std::size_t> seenAtWait;
    FolderReadAhead none(0);
    WalkFolderTree(
        root_, [&](std::string_view path, ListedKind) { seen.emplace_back(path); }, &none,
        [&] { seenAtWait.push_back(seen.size()); });
    EXPECT_THAT(Relative(seen), ElementsAre("a.wav", "b", "b/c.wav", "d", "d/e.wav", "f.wav"));
    EXPECT_THAT(seenAtWait, ElementsAre(2u, 4u));
}

// One set of read-ahead threads for several walks, as a run of many input
// paths has it: each walk, one tree again included, lists exactly what a walk
// of its own lists, with nothing left over from the walk before it.
TEST_F(WalkTest, WalksSharingTheirReadAheadEachListTheirOwnTree) {
    for (const char* album : {"one", "two"}) {
        for (int disc = 1; disc <= 6; ++disc) {
            const std::string folder = std::string(album) + "/Disc " + std::to_string(disc);
            Folder(folder + "/Extras");
            File(folder + "/Track.wav");
            File(folder + "/Extras/Note.txt");
        }
    }
    const auto walk = [&](const std::string& relative, FolderReadAhead* readAhead) {
        std::vector<std::string> seen;
        WalkFolderTree(
            root_ / relative, [&](std::string_view path, ListedKind) { seen.emplace_back(path); },
            readAhead);
        return Relative(seen);
    };
    FolderReadAhead shared(2);
    for (const char* relative : {"one", "two", "one", "two/Disc 3"}) {
        EXPECT_EQ(walk(relative, &shared), walk(relative, nullptr)) << relative;
    }
    EXPECT_EQ(walk("one", &shared).size(), 6u * 4u);
}

}  // namespace
}  // namespace kelvaron
