// The selected history rows as text for the clipboard.
//
// In: the selection as sorted, disjoint row ranges; the history list; the
// display format. Out: one line per selected row, in list order: the file's
// name (as the name column shows it), a tab, its length in the display
// format (or the error display where the format cannot hold it). Lines are
// separated by "\n", with none after the last, so that one copied row pastes
// as a name and a length alone. A name is kept on its line: each control
// character in it (tab, line feed, carriage return, any other byte below 0x20,
// and DEL), legal in a Linux file name, becomes a space. The text is UTF-8:
// a name that is not is written as it is shown (history/shown_name.h), with
// invalidNote after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "duration/duration_text.h"
#include "history/history_list.h"

namespace kelvaron {

// One pass over the ranges; rows beyond the list are left out.
std::string CopiedRowsText(const std::vector<RowRange>& ranges, const CCollection& list,
                           DisplayFormat format, std::string_view invalidNote);

}  // namespace kelvaron
