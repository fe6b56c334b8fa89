// Reads of a file through a window of bytes, for the readers that walk a
// file from one place to another (frame headers, transport packets, pages).
//
// In: an open regular file, read until its deadline. Out: views of the bytes at given
// offsets, read a chunk at a time; nothing for bytes the file does not hold,
// and nothing at all once the deadline has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "media/media_file.h"

namespace kelvaron {

class FileWindow {
public:
    static constexpr std::size_t kChunk = 64 * 1024;

    // Reads until the file's deadline.
    explicit FileWindow(const MediaFile& file) : file_(file) {}

    // The count bytes at offset (count at most kChunk); empty when the file
    // does not hold them all, or when the deadline has passed.
    std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count);

    // Whether a read was refused because the deadline had passed.
    bool TimedOut() const noexcept { return timedOut_; }
    std::int64_t Size() const noexcept { return file_.Size(); }
    const MediaFile& File() const noexcept { return file_; }

private:
    const MediaFile& file_;
    std::unique_ptr<std::uint8_t[]> buffer_;  // made on the first read
    std::size_t size_ = 0;                    // of buffer_
    std::size_t held_ = 0;                    // the bytes read into it
    std::int64_t start_ = 0;                  // the offset of buffer_[0]
    bool timedOut_ = false;
};

}  // namespace kelvaron
