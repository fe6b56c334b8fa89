#include "media/file_window.h"

namespace kelvaron {

std::span<const std::uint8_t> FileWindow::At(std::int64_t offset, std::size_t count) {
    if (offset < 0 || count > kChunk || offset > file_.Size() ||
        static_cast<std::int64_t>(count) > file_.Size() - offset) {
        return {};
    }
    const auto held = static_cast<std::int64_t>(buffer_.size());
    if (offset < start_ || offset + static_cast<std::int64_t>(count) > start_ + held) {
        if (timedOut_ || file_.PastDeadline()) {
            timedOut_ = true;
            return {};
        }
        buffer_.resize(kChunk);
        start_ = offset;
        buffer_.resize(file_.ReadAt(offset, buffer_));
        if (buffer_.size() < count) {
            return {};
        }
    }
    return std::span<const std::uint8_t>(buffer_).subspan(static_cast<std::size_t>(offset - start_),
                                                          count);
}

}  // namespace kelvaron
