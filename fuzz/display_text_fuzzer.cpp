// The display text parser, and the writer on what it read.
#include <string_view>

#include "duration/duration_text.h"
#include "memory_bound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kelvaron::LeadingNumber(text);
    const kelvaron::ParsedDisplay parsed = kelvaron::ParseDisplayText(text);
    for (const auto format :
         {kelvaron::DisplayFormat::HoursMinutesSeconds, kelvaron::DisplayFormat::MinutesSeconds,
          kelvaron::DisplayFormat::Seconds}) {
        try {
            kelvaron::FormatDuration(parsed.value, format);
        } catch (const kelvaron::ArithmeticError&) {
            // Minutes or seconds beyond the range: the calculator shows the error.
        }
    }
    return 0;
}
