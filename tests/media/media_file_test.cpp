// Reads of an open file: the first bytes, served from one read of them, are
// the file's bytes at any offset and length, on either side of the window's
// end and in files shorter than it; and no read succeeds past the deadline,
// from the window or not.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/file_window.h"
#include "media/media_file.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

class MediaFileReads : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-file-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::vector<std::uint8_t> Write(const std::string& name, std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 256) & 0xFF);
        }
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    fs::path dir_;
};

TEST_F(MediaFileReads, EveryReadGivesTheFileBytes) {
    const struct {
        std::int64_t offset;
        std::size_t count;
    } reads[] = {{0, 16}, {12, 34},    {0, 4096},  {4090, 6}, {4090, 10}, {4096, 4},
                 {5, 0},  {100, 5000}, {0, 70000}, {9999, 8}, {20000, 4}};
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{4095},
                                   std::size_t{4096}, std::size_t{4097}, std::size_t{10000}}) {
        const std::string name = "file " + std::to_string(size);
        const std::vector<std::uint8_t> bytes = Write(name, size);
        // In both orders: the window read by a small read first, or not yet
        // when a read that goes on past it comes.
        for (const bool reversed : {false, true}) {
            auto file = MediaFile::OpenRegular(dir_ / name);
            ASSERT_TRUE(file);
            std::vector order(std::begin(reads), std::end(reads));
            if (reversed) {
                std::reverse(order.begin(), order.end());
            }
            for (const auto& read : order) {
                SCOPED_TRACE(name + " at " + std::to_string(read.offset) + " for " +
                             std::to_string(read.count));
                std::vector<std::uint8_t> out(read.count, 0xEE);
                const std::size_t got = file->ReadAt(read.offset, out);
                const auto from =
                    std::min<std::size_t>(static_cast<std::size_t>(read.offset), size);
                const std::size_t expected = std::min(read.count, size - from);
                ASSERT_EQ(got, expected);
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(from)));
            }
            std::vector<std::uint8_t> out(4);
            EXPECT_EQ(file->ReadAt(-1, out), 0u);
        }
    }
}

// A window moved forward, back, across its chunk's end and to the file's
// end gives the file's bytes each time, and nothing for bytes it does not
// hold: in files smaller than a chunk (read whole) and larger.
TEST_F(MediaFileReads, AWindowGivesTheFileBytesWhereverItMoves) {
    constexpr std::int64_t kChunk = FileWindow::kChunk;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{100}, std::size_t{70000}, std::size_t{200000}}) {
        const std::string name = "window " + std::to_string(size);
        const std::vector<std::uint8_t> bytes = Write(name, size);
        auto file = MediaFile::OpenRegular(dir_ / name);
        ASSERT_TRUE(file);
        FileWindow window(*file);
        const auto end = static_cast<std::int64_t>(size);
        const struct {
            std::int64_t offset;
            std::size_t count;
        } reads[] = {{0, 16},         {10, 4},      {kChunk - 8, 16},
                     {kChunk + 5, 7}, {5, 100},     {0, FileWindow::kChunk},
                     {end - 7, 7},    {end - 1, 1}, {end, 0},
                     {end, 1},        {end - 3, 4}, {-1, 4},
                     {100000, 188},   {3, 0}};
        for (const auto& read : reads) {
            SCOPED_TRACE(name + " at " + std::to_string(read.offset) + " for " +
                         std::to_string(read.count));
            const auto view = window.At(read.offset, read.count);
            const bool held =
                read.offset >= 0 && read.offset + static_cast<std::int64_t>(read.count) <= end;
            if (!held) {
                EXPECT_TRUE(view.empty());
                continue;
            }
            ASSERT_EQ(view.size(), read.count);
            EXPECT_TRUE(std::equal(view.begin(), view.end(),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(read.offset)));
        }
        EXPECT_FALSE(window.TimedOut());
    }
}

TEST_F(MediaFileReads, NothingIsReadPastTheDeadline) {
    Write("file", 10000);
    auto file = MediaFile::OpenRegular(dir_ / "file");
    ASSERT_TRUE(file);
    std::vector<std::uint8_t> out(16);
    ASSERT_EQ(file->ReadAt(0, out), 16u);  // the window is read
    file->SetDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(file->ReadAt(0, out), 0u);
    EXPECT_EQ(file->ReadAt(8000, out), 0u);
    EXPECT_TRUE(file->Bytes(0, 16).empty());
}

// A listing's word that a path is a regular file saves the look before the
// open, never the check after it: should the entry have become a FIFO, a
// folder or a link to a device since, it is refused (at once: the FIFO has no
// writer).
TEST_F(MediaFileReads, AListingsWordIsCheckedOnceOpen) {
    Write("file", 100);
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    fs::create_symlink("/dev/null", dir_ / "device");
    EXPECT_TRUE(MediaFile::OpenRegular(dir_ / "file", KnownKind::kRegularFile));
    for (const char* name : {"pipe", "folder", "device", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MediaFile::OpenRegular(dir_ / name, KnownKind::kRegularFile));
        EXPECT_FALSE(MediaFile::OpenRegular(dir_ / name));
    }
}

// Why a path was not opened: the system's reason where looking at it or
// opening it failed, none where it is not a regular file.
TEST_F(MediaFileReads, TellsAFailureToOpenFromAPathThatIsNoFile) {
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    fs::create_symlink(dir_ / "loop", dir_ / "loop");
    Write("file", 10);
    const struct {
        const char* name;
        KnownKind kind;
        int error;
    } cases[] = {
        {"missing", KnownKind::kUnknown, ENOENT},
        {"missing", KnownKind::kRegularFile, ENOENT},  // gone since the listing
        {"dangling", KnownKind::kUnknown, ENOENT},
        {"loop", KnownKind::kUnknown, ELOOP},
        {"file/below", KnownKind::kUnknown, ENOTDIR},
        {"pipe", KnownKind::kUnknown, 0},
        {"folder", KnownKind::kUnknown, 0},
        {"pipe", KnownKind::kRegularFile, 0},  // a listing's word found wrong
    };
    for (const auto& c : cases) {
        int error = -1;
        EXPECT_FALSE(MediaFile::OpenRegular(dir_ / c.name, c.kind, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    int error = -1;
    EXPECT_TRUE(MediaFile::OpenRegular(dir_ / "file", KnownKind::kUnknown, &error));
    EXPECT_EQ(error, 0);
}

// A read that fails is remembered with its errno: /proc/self/mem reads at
// an address nothing is mapped at fail with EIO, as a failing disk does.
TEST(MediaFileReadError, TheFirstFailedReadIsRemembered) {
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const MediaFile file = MediaFile::Borrow(fd, 1 << 20, 1 << 20);
    EXPECT_EQ(file.ReadError(), 0);
    EXPECT_TRUE(file.Bytes(0, 16).empty());
    EXPECT_EQ(file.ReadError(), EIO);
    EXPECT_TRUE(file.Bytes(1 << 15, 16).empty());  // past the head, never mapped
    EXPECT_EQ(file.ReadError(), EIO);
    ::close(fd);
}

}  // namespace
}  // namespace kelvaron
