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
    // ms is rounded to the nearest millisecond: the shortest length that
    // rounds to it, ms - 1/2, in half milliseconds.
    const Wide halves = Wide{ms} * 2 - 1;
    if (halves * leastBytesPerSecond > Wide{bytes} * 2000) {
        return false;
    }
    return bitsPerSecond <= 0 || halves * bitsPerSecond <= Wide{bytes} * 8 * 2000 * kBitrateSlack;
}

bool ThinStream(std::int64_t bytes, std::int64_t ms) noexcept {
    return Wide{bytes} * 1000 < Wide{ms} * kThinBytesPerSecond;
}

}  // namespace kelvaron
