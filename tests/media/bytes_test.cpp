// The shared byte readers: both byte orders at every width, spans that end
// early, and a cursor that fails once and stays failed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "media/bounds.h"
#include "media/bytes.h"

namespace kelvaron {
namespace {

constexpr std::array<std::uint8_t, 9> kBytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF9};

TEST(Bytes, ReadsEachWidthInEitherOrder) {
    const std::uint8_t* p = kBytes.data();
    EXPECT_EQ(Le16(p), 0x0201u);
    EXPECT_EQ(Le24(p), 0x030201u);
    EXPECT_EQ(Le32(p), 0x04030201u);
    EXPECT_EQ(Le64(p), 0x0807060504030201u);
    EXPECT_EQ(Be16(p), 0x0102u);
    EXPECT_EQ(Be24(p), 0x010203u);
    EXPECT_EQ(Be32(p), 0x01020304u);
    EXPECT_EQ(Be64(p), 0x0102030405060708u);
    // The top byte's high bit stays a value bit: no sign extension.
    EXPECT_EQ(Be32(p + 5), 0x060708F9u);
    EXPECT_EQ(Le64(p + 1), 0xF908070605040302u);
}

TEST(Bytes, ASpanThatEndsFirstGivesZero) {
    const std::span<const std::uint8_t> bytes(kBytes);
    EXPECT_EQ(Le32(bytes, 5), 0xF9080706u);
    EXPECT_EQ(Le32(bytes, 6), 0u);
    EXPECT_EQ(Be64(bytes, 1), 0x02030405060708F9u);
    EXPECT_EQ(Be64(bytes, 2), 0u);
    EXPECT_EQ(Be16(bytes, 9), 0u);
    EXPECT_EQ(Be16(bytes, std::numeric_limits<std::size_t>::max()), 0u);
    EXPECT_EQ(Le16(bytes.first(1)), 0u);
}

TEST(ByteCursor, ReadsFieldsInTurnAndFailsForGoodAtTheEnd) {
    ByteCursor cursor(kBytes);
    EXPECT_EQ(cursor.U8(), 0x01u);
    EXPECT_EQ(cursor.Be16(), 0x0203u);
    EXPECT_EQ(cursor.Le32(), 0x07060504u);
    EXPECT_TRUE(cursor.Ok());
    EXPECT_EQ(cursor.Left(), 2u);
    // Four bytes asked, two left: 0, the position kept, and every later read
    // fails too, even one that would fit.
    EXPECT_EQ(cursor.Be32(), 0u);
    EXPECT_FALSE(cursor.Ok());
    EXPECT_EQ(cursor.At(), 7u);
    EXPECT_EQ(cursor.U8(), 0u);
    EXPECT_TRUE(cursor.Take(1).empty());
    EXPECT_EQ(cursor.Left(), 0u);

    ByteCursor skipping(kBytes, 8);
    EXPECT_FALSE(skipping.Skip(2));
    EXPECT_FALSE(ByteCursor(kBytes, 10).Ok());
}

// The bounds' sums of 64-bit values do not overflow at their extremes.
TEST(Bounds, HoldAndThinnessAtTheLimitsOf64Bits) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(BytesHold(16, 1000, 0));
    EXPECT_FALSE(BytesHold(15, 1000, 0));
    EXPECT_FALSE(BytesHold(1000, kMax, 0));
    EXPECT_TRUE(BytesHold(kMax, kMax / 1000, 0));
    // 128 kbit/s for a second in 2,000 bytes: eight times over is believed;
    // 1,999 bytes hold the 999.5 ms that round to a second, 1,998 do not.
    EXPECT_TRUE(BytesHold(2000, 1000, 128'000));
    EXPECT_TRUE(BytesHold(1999, 1000, 128'000));
    EXPECT_FALSE(BytesHold(1998, 1000, 128'000));
    EXPECT_FALSE(BytesHold(kMax, kMax, kMax));
    EXPECT_TRUE(ThinStream(1999, 1000));
    EXPECT_FALSE(ThinStream(2000, 1000));
    EXPECT_TRUE(ThinStream(kMax, kMax));
    EXPECT_EQ(RoundedMilliseconds(kMax, 1000), kMax);
    EXPECT_EQ(RoundedMilliseconds(1, 2000), 1);  // a half rounds up
}

}  // namespace
}  // namespace kelvaron
