// A regular local file opened for measuring, and reads at given offsets.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace kelvaron {

// What a folder's listing told of a path before it was opened: a regular
// file, or nothing (a path given by the user, a link, a file system that
// gives no types).
enum class KnownKind : std::uint8_t { kUnknown, kRegularFile };

class MediaFile {
public:
    // The file at path when it is a regular file (links followed), opened for
    // reading. Anything else (a folder, FIFO, device, socket, dangling link or
    // link loop) is refused without being opened. With kind kRegularFile the
    // folder's listing has already told it from those, and it is opened at
    // once (a path looked up once instead of twice: 15% of a run over small
    // files); should it have changed since, it is refused once open.
    // When error is given, it is set to the errno of a failure to look at or
    // open the path (ENOENT for a missing path or a dangling link, EACCES,
    // ELOOP, EIO ...) or to open a folder for listing, and to 0 when it was
    // refused for what it is (a folder that can be listed, a FIFO ...).
    static std::optional<MediaFile> OpenRegular(const std::filesystem::path& path,
                                                KnownKind kind = KnownKind::kUnknown,
                                                int* error = nullptr);
    // Reads through fd, a file another holds open, with that one's sizes. This
    // object never closes fd and must not outlive its owner: no duplicate to
    // make and close per file (open and close contend for the descriptor
    // table's lock between threads).
    static MediaFile Borrow(int fd, std::int64_t size, std::int64_t stored) noexcept {
        return MediaFile(fd, size, stored, false);
    }

    MediaFile(MediaFile&& other) noexcept;
    MediaFile& operator=(MediaFile&& other) noexcept;
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;
    ~MediaFile();

    std::int64_t Size() const noexcept { return size_; }
    // The bytes the file takes on disk, at most Size(): less for a sparse
    // file, whose holes read as zeros at memory speed.
    std::int64_t StoredSize() const noexcept { return stored_; }
    int Descriptor() const noexcept { return fd_; }

    // From deadline on every read fails, so that each reader gives up at the
    // probe's time limit however many reads it has left. The one holder of
    // the measurement's deadline: readers ask the file for it.
    void SetDeadline(std::chrono::steady_clock::time_point deadline) noexcept {
        deadline_ = deadline;
    }
    std::chrono::steady_clock::time_point Deadline() const noexcept { return deadline_; }
    bool PastDeadline() const noexcept { return std::chrono::steady_clock::now() >= deadline_; }

    // Reads up to out.size() bytes at offset; the bytes read (fewer at the end
    // of the file, none on a failure or past the end). A large read is made in
    // parts, and stops short once the deadline has passed (a slow mount took
    // a minute over 16 MB). Reads within the first kHeadBytes are served from
    // one read of them all: the readers look at a header a few bytes at a
    // time, and each system call costs more than copying the whole window.
    // Once read, they also serve the part of a longer read that lies in them.
    // Not for use by two threads at once.
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const;
    // Up to count bytes at offset.
    std::vector<std::uint8_t> Bytes(std::int64_t offset, std::size_t count) const;
    // The errno of the first read that failed (EIO from a failing disk), 0
    // while none has: a file that could not be read is not the same as one
    // that is not media.
    int ReadError() const noexcept { return readError_; }

    // What a reader will read of the file, so that a cold disk, a USB stick
    // or a network share reads no more than that. A file larger than
    // kReadAheadFree is opened marked for reads here and there
    // (the kernel reads only the pages asked for, not megabytes ahead of
    // each): most readers need a head and a tail. A run of reads each
    // beginning where the last ended turns the kernel's read-ahead back on by
    // itself once it passes kScanRun bytes; a reader that scans the whole
    // file can say so first (no advice for a file of kScanRun or less, read
    // in a window or two). One that says so only from an offset past the
    // head on, and whose reads then skip bytes between windows, gives that
    // offset: the kernel is asked for the next kScanRun bytes from there, a
    // run its read-ahead can follow.
    enum class ReadPattern : std::uint8_t { kHeadAndTail, kWholeFile };
    void ExpectReads(ReadPattern pattern, std::int64_t from = 0) const noexcept;
    static constexpr std::size_t kScanRun = 128 * 1024;

private:
    static constexpr std::size_t kHeadBytes = 4096;
    // The least the kernel reads ahead of a one-page read: a smaller file
    // cannot be read past what is asked.
    static constexpr std::int64_t kReadAheadFree = 16 * 1024;

    enum class Advice : std::uint8_t { kNone, kRandom, kNormal, kSequential };
    void Advise(Advice advice) const noexcept;

    std::size_t ReadFromFile(std::int64_t offset, std::span<std::uint8_t> out) const;

    MediaFile(int fd, std::int64_t size, std::int64_t stored, bool owned) noexcept
        : fd_(fd), size_(size), stored_(stored), owned_(owned) {}

    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t stored_ = 0;
    bool owned_ = true;  // fd_ is closed with this object
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    // The first kHeadBytes of the file (fewer for a smaller one), read on the
    // first read that falls within them.
    mutable bool headRead_ = false;
    mutable std::size_t headSize_ = 0;
    mutable std::array<std::uint8_t, kHeadBytes> head_;
    mutable int readError_ = 0;
    mutable Advice advice_ = Advice::kNone;  // the last given to the kernel
    mutable std::int64_t runEnd_ = -1;       // where the last read from the file ended
    mutable std::int64_t runBytes_ = 0;      // of the run of reads that ended there
};

}  // namespace kelvaron
