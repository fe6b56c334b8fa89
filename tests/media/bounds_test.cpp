// The plausibility bounds shared by the readers and the module: a length
// rounded to the millisecond is held when the bytes hold the length itself.
#include "media/bounds.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/formats/shape_table.h"

namespace kelvaron {
namespace {

TEST(BytesHold, ARoundedLengthIsHeldWhereItsExactLengthIs) {
    const struct {
        std::int64_t bytes;
        std::int64_t ms;
        std::int64_t bitsPerSecond;
        std::int64_t leastBytesPerSecond;
        bool holds;
    } rows[] = {
        // 8 bytes a millisecond (G.722): 16,004 bytes are 2000.5 ms, rounded
        // up to 2001; 16,003 bytes (2000.375 ms) do not round to 2001.
        {16'004, 2001, 0, 8000, true},
        {16'003, 2001, 0, 8000, false},
        {16'000, 2000, 0, 8000, true},
        {0, 0, 0, 8000, true},
        // At a stated bitrate, kBitrateSlack times over.
        {1000, 1000, 8 * 1000 * kBitrateSlack, kMinBytesPerSecond, true},
        {1000, 1002, 8 * 1000 * kBitrateSlack, kMinBytesPerSecond, false},
        // A damaged duration: years in a few kilobytes.
        {4096, std::int64_t{1} << 50, 0, kMinBytesPerSecond, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.bytes) + " bytes, " + std::to_string(row.ms) + " ms");
        EXPECT_EQ(BytesHold(row.bytes, row.ms, row.bitsPerSecond, row.leastBytesPerSecond),
                  row.holds);
    }
}

// Raw G.722 as voice prompts ship it (2 samples at 16 kHz a byte), of each
// size modulo 8: those of 4 to 7 bytes over a millisecond measured 0.
using Shapes = shapes::ShapeTable;
TEST_F(Shapes, RawG722OfEverySizeMeasuresItsBytes) {
    std::vector<shapes::Shape> rows;
    std::vector<std::string> names;
    for (int over = 0; over < 8; ++over) {
        names.push_back("prompt " + std::to_string(over) + ".g722");
    }
    const std::string make =
        "ff -f lavfi -i anoisesrc=r=16000:d=2.1:a=0.3 -c:a g722 -f g722 whole.g722 && ";
    for (int over = 0; over < 8; ++over) {
        const int bytes = 16'000 + over;
        rows.push_back({names[static_cast<std::size_t>(over)].c_str(),
                        make + "head -c " + std::to_string(bytes) + " whole.g722 > '" +
                            names[static_cast<std::size_t>(over)] + "'",
                        bytes / 8000.0, 0.001});
    }
    Measure(rows);
}

}  // namespace
}  // namespace kelvaron
