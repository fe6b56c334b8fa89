// The program's options while it runs: one plain record, owned by the
// application object, that the 表示 menu shows (its check marks are set from
// it) and changes (a click changes the record, then the mark follows it), and
// that the settings file stores (settings/settings_table.h) and restores at
// the start by setting it, never through the menus.
//
// Read by the engine (every length it shows), the history window (its length
// column), the drop (whether it adds to the display), the docking (whether a
// restored calculator brings the history back) and the unload step. No other
// copy of these values exists while the program runs; nothing reads them
// back from a menu's check mark.
#pragma once

#include "duration/duration_text.h"

namespace kelvaron {

struct Options {
    // 書式: 時:分:秒, 分:秒 or 秒; exactly one is checked.
    DisplayFormat format = DisplayFormat::HoursMinutesSeconds;
    // 書式 → 設定を保存する: the chosen format is stored at the end of the run.
    bool saveFormat = false;
    // ドロップで常に加算: a drop adds its lengths to the value in the display.
    bool dropAdds = false;
    // 履歴: the history window is shown.
    bool historyShown = false;

    friend bool operator==(const Options&, const Options&) = default;
};

}  // namespace kelvaron
