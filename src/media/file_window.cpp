#include "media/file_window.h"

#include <algorithm>

namespace kelvaron {

std::span<const std::uint8_t> FileWindow::At(std::int64_t offset, std::size_t count) {
    if (offset < 0 || count > kChunk || offset > file_.Size() ||
        static_cast<std::int64_t>(count) > file_.Size() - offset) {
        return {};
    }
    const auto held = static_cast<std::int64_t>(held_);
    if (offset < start_ || offset + static_cast<std::int64_t>(count) > start_ + held) {
        if (timedOut_ || file_.PastDeadline()) {
            timedOut_ = true;
            return {};
        }
        // As large as the file, up to a chunk, and never zeroed: every byte
        // looked at is one read into it.
        if (!buffer_) {
            size_ = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(kChunk), file_.Size()));
            buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
        }
        start_ = offset;
        held_ = file_.ReadAt(offset, std::span(buffer_.get(), size_));
        if (held_ < count) {
            return {};
        }
    }
    return std::span<const std::uint8_t>(buffer_.get() + (offset - start_), count);
}

}  // namespace kelvaron
