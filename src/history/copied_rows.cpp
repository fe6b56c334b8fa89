/*
 * Builds the clipboard text in one string, clamping each range to the list and appending name, tab
 * and length row by row.
 */
#include "history/copied_rows.h"

#include <algorithm>

#include "history/shown_name.h"

namespace kelvaron {
namespace {

void AppendName(std::string& text, std::string_view name) {
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and UTF-8 names would
        // turn into spaces.
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(byte < 0x20 || byte == 0x7f ? ' ' : c);
    }
}

void AppendLength(std::string& text, const Duration& length, DisplayFormat format) {
    // Caught per row, so one length that overflows the format does not lose the other rows.
    try {
        text += FormatDuration(length, format);
    } catch (const ArithmeticError& error) {
        text += ErrorDisplay(error.Kind());
    }
}

}  // namespace

std::string CopiedRowsText(const std::vector<RowRange>& ranges, const CCollection& list,
                           DisplayFormat format, std::string_view invalidNote) {
    std::string text;
    // The highest position, not the size: -1 for an empty list, so the loop below never runs.
    const std::int32_t lastRow = list.Count();
    bool first = true;
    for (const RowRange& range : ranges) {
        for (std::int32_t row = std::max(range.first, 0); row <= std::min(range.last, lastRow);
             ++row) {
            if (!first) {
                text.push_back('\n');
            }
            first = false;
            const ListData& entry = *list.Item(row);
            AppendName(text, ShownName(FileNameOf(entry.Path()), invalidNote));
            text.push_back('\t');
            AppendLength(text, entry.PlayTime(), format);
        }
    }
    return text;
}

}  // namespace kelvaron
