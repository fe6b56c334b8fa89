#include "media/bounds.h"

#include "media/bytes.h"

namespace kelvaron {

std::int64_t RoundedMilliseconds(std::int64_t count, std::int64_t rate) {
    // Split so that no product can leave the int64 range.
    const std::int64_t whole = count / rate;
    const std::int64_t rest = count % rate;
    return whole * 1000 + (rest * 2000 + rate) / (2 * rate);
}

bool BytesHold(std::int64_t bytes, std::int64_t ms, std::int64_t bitsPerSecond,
               std::int64_t leastBytesPerSecond) noexcept {
    if (Wide{ms} * leastBytesPerSecond > Wide{bytes} * 1000) {
        return false;
    }
    return bitsPerSecond <= 0 || Wide{ms} * bitsPerSecond <= Wide{bytes} * 8 * 1000 * kBitrateSlack;
}

bool ThinStream(std::int64_t bytes, std::int64_t ms) noexcept {
    return Wide{bytes} * 1000 < Wide{ms} * kThinBytesPerSecond;
}

}  // namespace kelvaron
