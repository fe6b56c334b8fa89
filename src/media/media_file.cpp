#include "media/media_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kelvaron {

namespace {

// Why the folder at path cannot be opened for listing (EACCES), 0 when it
// can: a walk lists such a folder with nothing beneath it, and du tells it.
int FolderOpenError(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NONBLOCK);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

}  // namespace

std::optional<MediaFile> MediaFile::OpenRegular(const std::filesystem::path& path, KnownKind kind,
                                                int* error) {
    int ignored = 0;
    int& failure = error != nullptr ? *error : ignored;
    failure = 0;
    // stat first, so that a FIFO or a device is never opened: opening one can
    // block or have side effects. The listing of a folder tells them apart as
    // well, with the same moment between the look and the open.
    const bool listed = kind == KnownKind::kRegularFile;
    struct stat before {};
    if (!listed && ::stat(path.c_str(), &before) != 0) {
        failure = errno;
        return std::nullopt;
    }
    if (!listed && !S_ISREG(before.st_mode)) {
        if (error != nullptr && S_ISDIR(before.st_mode)) {
            failure = FolderOpenError(path);
        }
        return std::nullopt;
    }
    // O_NONBLOCK: should the path be swapped for a FIFO after the stat, the
    // open still returns at once, and the fstat below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        failure = errno;
        return std::nullopt;
    }
    struct stat after {};
    if (::fstat(fd, &after) != 0) {
        failure = errno;
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(after.st_mode) ||
        (!listed && (after.st_dev != before.st_dev || after.st_ino != before.st_ino))) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::int64_t>(after.st_size);
    const std::int64_t blocks = static_cast<std::int64_t>(after.st_blocks);
    // st_blocks counts 512-byte units whatever the file system's block size.
    const std::int64_t stored = blocks > size / 512 ? size : blocks * 512;
    MediaFile file(fd, size, stored, true);
    // Before the first read: reading the head would already start the
    // kernel's read-ahead. (A read with RWF_NOWAIT, to see whether the file
    // is cached first, starts it as well.) One system call a file: 3% of a
    // one-thread run over small cached files.
    if (size > kReadAheadFree) {
        file.ExpectReads(ReadPattern::kHeadAndTail);
    }
    return file;
}

void MediaFile::ExpectReads(ReadPattern pattern, std::int64_t from) const noexcept {
    if (pattern == ReadPattern::kHeadAndTail) {
        Advise(Advice::kRandom);
        return;
    }
    // A file no larger than a run is read in a window or two, each of which
    // the kernel reads as asked: the advice would only cost a system call.
    if (size_ <= static_cast<std::int64_t>(kScanRun)) {
        return;
    }
    Advise(Advice::kSequential);
    // The kernel's read-ahead follows reads that join, or that come after
    // pages it holds. Windows that skip the bytes between them (an Ogg
    // walk's), after a start read only as asked, show it neither: it is
    // asked for the next run's bytes at once, which it then follows.
    if (from > static_cast<std::int64_t>(kHeadBytes) && from < size_) {
        ::posix_fadvise(fd_, from, static_cast<off_t>(kScanRun), POSIX_FADV_WILLNEED);
    }
}

// Read-ahead as told. The advice belongs to the open file, which a borrowed
// MediaFile shares.
void MediaFile::Advise(Advice advice) const noexcept {
    if (advice == advice_ || fd_ < 0) {
        return;
    }
    const int kind = advice == Advice::kRandom       ? POSIX_FADV_RANDOM
                     : advice == Advice::kSequential ? POSIX_FADV_SEQUENTIAL
                                                     : POSIX_FADV_NORMAL;
    if (::posix_fadvise(fd_, 0, 0, kind) == 0) {
        advice_ = advice;
    }
}

MediaFile::MediaFile(MediaFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      stored_(other.stored_),
      owned_(other.owned_),
      deadline_(other.deadline_),
      headRead_(other.headRead_),
      headSize_(other.headSize_),
      readError_(other.readError_),
      advice_(other.advice_),
      runEnd_(other.runEnd_),
      runBytes_(other.runBytes_) {
    std::copy_n(other.head_.begin(), headSize_, head_.begin());
}

MediaFile& MediaFile::operator=(MediaFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0 && owned_) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        stored_ = other.stored_;
        owned_ = other.owned_;
        deadline_ = other.deadline_;
        headRead_ = other.headRead_;
        headSize_ = other.headSize_;
        readError_ = other.readError_;
        advice_ = other.advice_;
        runEnd_ = other.runEnd_;
        runBytes_ = other.runBytes_;
        std::copy_n(other.head_.begin(), headSize_, head_.begin());
    }
    return *this;
}

MediaFile::~MediaFile() {
    if (fd_ >= 0 && owned_) {
        ::close(fd_);
    }
}

std::size_t MediaFile::ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const {
    if (offset < 0) {
        return 0;
    }
    constexpr auto kHead = static_cast<std::int64_t>(kHeadBytes);
    const bool withinHead = offset + static_cast<std::int64_t>(out.size()) <= kHead;
    // A read that begins in a head already read and goes on past it (a
    // reader's window from the start of the stream) takes the head's part
    // from it, instead of copying them from the file a second time: a
    // quarter of the bytes read of a short ADTS or MP3 file.
    const bool fromHead = withinHead || (offset < kHead && headRead_ && headSize_ == kHeadBytes);
    if (!fromHead) {
        return ReadFromFile(offset, out);
    }
    if (PastDeadline()) {
        return 0;
    }
    if (!headRead_) {
        headSize_ = ReadFromFile(0, head_);
        // A read cut short by a failure is tried again by the next one.
        headRead_ = static_cast<std::int64_t>(headSize_) >= std::min(size_, kHead);
    }
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = at < headSize_ ? std::min(out.size(), headSize_ - at) : 0;
    std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
    if (withinHead || n == out.size()) {
        return n;
    }
    return n + ReadFromFile(kHead, out.subspan(n));
}

std::size_t MediaFile::ReadFromFile(std::int64_t offset, std::span<std::uint8_t> out) const {
    // A scan (each read beginning at most a little past where the last one
    // ended, and ending past it, as a window moving from frame to frame reads):
    // the kernel's read-ahead back, so that it reads while the reader looks
    // at what it has.
    constexpr std::int64_t kGap = 64 * 1024;
    const std::int64_t end = offset + static_cast<std::int64_t>(out.size());
    const bool onward = runEnd_ >= 0 && offset <= runEnd_ + kGap && end > runEnd_;
    runBytes_ = onward ? runBytes_ + (end - runEnd_) : static_cast<std::int64_t>(out.size());
    runEnd_ = end;
    if (advice_ == Advice::kRandom && runBytes_ > static_cast<std::int64_t>(kScanRun)) {
        Advise(Advice::kSequential);
    }
    constexpr std::size_t kPart = std::size_t{1} << 20;
    std::size_t done = 0;
    while (done < out.size()) {
        if (PastDeadline()) {
            break;
        }
        const std::size_t wanted = std::min(out.size() - done, kPart);
        const ssize_t n = ::pread(fd_, out.data() + done, wanted,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && readError_ == 0) {
            readError_ = errno;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
        // A short read that reaches the size seen at the open is the end of
        // the file: asking once more would only read nothing (one more call
        // for most small files). Short of that size, the reading goes on.
        if (static_cast<std::size_t>(n) < wanted &&
            offset + static_cast<std::int64_t>(done) >= size_) {
            break;
        }
    }
    return done;
}

std::vector<std::uint8_t> MediaFile::Bytes(std::int64_t offset, std::size_t count) const {
    if (offset < 0 || offset >= size_) {
        return {};
    }
    const auto rest = static_cast<std::uint64_t>(size_ - offset);
    std::vector<std::uint8_t> bytes(count < rest ? count : static_cast<std::size_t>(rest));
    bytes.resize(ReadAt(offset, bytes));
    return bytes;
}

}  // namespace kelvaron
