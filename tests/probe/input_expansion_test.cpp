// A selection of single paths expanded as a drop expands them: once its
// folder's listing is read, every kind of entry still comes out as a look at
// each path would have it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "probe/folder_types.h"
#include "probe/input_expansion.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// One Add call as the sink received it. The defaulted equality compares path and kind, so one
// comparison of two vectors checks content, order and number of calls.
struct Recorded {
    std::string path;
    KnownKind kind;
    bool operator==(const Recorded&) const = default;
};

class RecordingSink final : public PathSink {
public:
    void Add(std::string_view path, KnownKind kind) override {
        // Copies the characters out of the view, because the record is compared long after the
        // call has returned.
        added.push_back({std::string(path), kind});
    }
    void BeginInput() override {}
    void EndInput() override {}
    std::vector<Recorded> added;
};

class InputExpansionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-expansion-XXXXXX").native();
        // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
        // only after this call has succeeded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string Make(const std::string& name) {
        // The unnamed stream is closed at the end of this statement, so the byte is in the file
        // before the path is returned.
        std::ofstream(root_ / name) << "x";
        return (root_ / name).native();
    }
    fs::path root_;
};

TEST_F(InputExpansionTest, ASelectionInOneFolderComesOutAsEachPathLookedAt) {
    std::vector<std::string> selection;
    for (int i = 0; i < 12; ++i) {
        selection.push_back(Make("f" + std::to_string(i) + ".wav"));
    }
    fs::create_directory(root_ / "sub");
    std::ofstream(root_ / "sub" / "a.wav") << "x";
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
    fs::create_symlink(root_ / "f0.wav", root_ / "to-file");
    fs::create_symlink(root_ / "sub", root_ / "to-folder");
    // The target is never created: the link itself exists, but following it fails.
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    const std::string r = root_.native() + "/";
    for (const char* name : {"sub", "pipe", "to-file", "to-folder", "dangling", "missing"}) {
        selection.push_back(r + name);
    }
    selection.push_back(r + "late.wav");  // made after the listing was read
    selection.push_back(r + "f1.wav");    // removed after it

    InputExpansion expansion;
    RecordingSink sink;
    std::size_t skip = 0;
    for (const std::string& path : selection) {
        // Both changes happen between two calls, after the first 18 paths (12 files and 6 other
        // names) have gone through the same expansion. f1.wav was already expanded once as the
        // second path, while it still existed.
        if (path.ends_with("late.wav")) {
            Make("late.wav");
            fs::remove(root_ / "f1.wav");
        }
        expansion.Expand(path, sink, skip);
    }

    std::vector<Recorded> expected;
    for (int i = 0; i < 12; ++i) {
        expected.push_back({r + "f" + std::to_string(i) + ".wav", KnownKind::kRegularFile});
    }
    // A folder comes out as the files in it, without an entry of its own. The link to the folder
    // below is followed too, and its file keeps the link's name in the path.
    expected.push_back({r + "sub/a.wav", KnownKind::kRegularFile});
    expected.push_back({r + "pipe", KnownKind::kUnknown});
    expected.push_back({r + "to-file", KnownKind::kRegularFile});
    expected.push_back({r + "to-folder/a.wav", KnownKind::kRegularFile});
    expected.push_back({r + "dangling", KnownKind::kUnknown});
    expected.push_back({r + "missing", KnownKind::kUnknown});
    expected.push_back({r + "late.wav", KnownKind::kRegularFile});
    // As its folder's walk would have it: the measuring refuses it at its open.
    expected.push_back({r + "f1.wav", KnownKind::kRegularFile});
    EXPECT_EQ(sink.added, expected);
}

TEST_F(InputExpansionTest, AListingLargerThanItsLimitIsNotKept) {
    for (int i = 0; i < 10; ++i) {
        Make("f" + std::to_string(i));
    }
    // An O_PATH descriptor only refers to the folder and its entries cannot be listed through it,
    // so Read has to work from such a descriptor as well.
    const int folder = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    FolderTypes types;
    EXPECT_FALSE(types.Read(folder, 5));
    // After a refused read even a name that is in the folder has no known type.
    EXPECT_EQ(types.TypeOf("f0"), DT_UNKNOWN);
    EXPECT_TRUE(types.Read(folder, 100));  // ten names with "." and ".."
    EXPECT_EQ(types.TypeOf("f0"), DT_REG);
    EXPECT_EQ(types.TypeOf("."), DT_DIR);
    // Only f0 to f9 were made, so a match on the beginning "f1" would be wrong.
    EXPECT_EQ(types.TypeOf("f10"), DT_UNKNOWN);
    ::close(folder);
}

}  // namespace
}  // namespace kelvaron
