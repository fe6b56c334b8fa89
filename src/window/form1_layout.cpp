/*
 * Holds the fixed tables from which Form1 builds its buttons and separator lines, handed out as
 * read-only spans. Positions are in twips and get converted when the widgets are made. Accessible
 * texts are only marked for translation here and are translated when Form1 passes them to tr, so
 * their context must stay that class's full name.
 */
#include "window/form1_layout.h"

#include <QtGlobal>

namespace kelvaron::window {
namespace {

// Name and index together must be unique, since they form the id that a click runs and a lookup
// searches for; buttons outside an array use -1. Digit columns are 570 twips apart (495 wide, 75
// gap) and rows 360 (300 high, 60 gap). "=" spans three rows: 1200 + 1020 = 2220, the bottom of
// the row at 1920. Coordinates are multiples of 15, so they fall on whole pixels at 96 DPI.
constexpr ButtonPlace kButtons[] = {
    {ControlName::Command7, 0, "=", 3225, 1200, 495, 1020,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "等号")},
    {ControlName::Command1, 0, "0", 840, 1920, 495, 300},
    {ControlName::Command1, 1, "1", 840, 1560, 495, 300},
    {ControlName::Command1, 2, "2", 1410, 1560, 495, 300},
    {ControlName::Command1, 3, "3", 1980, 1560, 495, 300},
    {ControlName::Command1, 4, "4", 840, 1200, 495, 300},
    {ControlName::Command1, 5, "5", 1410, 1200, 495, 300},
    {ControlName::Command1, 6, "6", 1980, 1200, 495, 300},
    {ControlName::Command1, 7, "7", 840, 840, 495, 300},
    {ControlName::Command1, 8, "8", 1410, 840, 495, 300},
    {ControlName::Command1, 9, "9", 1980, 840, 495, 300},
    {ControlName::Command2, -1, "+/-", 1410, 1920, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "符号の変更")},
    {ControlName::Command3, -1, ": | .", 1980, 1920, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "区切り / 小数点"),
     QT_TRANSLATE_NOOP("kelvaron::window::Form1",
                       "時間の区切り「:」を入力します。Ctrl "
                       "を押しながらクリックすると小数点「.」を入力します。")},
    {ControlName::Command9, -1, "C", 3000, 480, 735, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "すべてクリア")},
    {ControlName::Command4, -1, "CE", 2190, 480, 735, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "入力のクリア")},
    {ControlName::Command5, -1, "Back", 1380, 480, 735, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "最後の桁を削除")},
    {ControlName::Command6, 1, "+", 2655, 1920, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "加算")},
    {ControlName::Command6, 2, "-", 2655, 1560, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "減算")},
    {ControlName::Command6, 3, "*", 2655, 1200, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "乗算"),
     QT_TRANSLATE_NOOP("kelvaron::window::Form1",
                       "右の値の秒数を数として掛けます（00:01:00 * 3 は 3 分）。")},
    {ControlName::Command6, 4, "/", 2655, 840, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "除算"),
     QT_TRANSLATE_NOOP("kelvaron::window::Form1",
                       "右の値の秒数を数として割ります（00:01:00 / 00:00:04 は 15 秒）。")},
    {ControlName::Command7, 1, "%", 3225, 840, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "パーセント"),
     QT_TRANSLATE_NOOP("kelvaron::window::Form1",
                       "右の値を左の値に対するパーセントとして計算します。")},
    {ControlName::Command8, 0, "M+", 120, 1920, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "メモリに加算")},
    {ControlName::Command8, 1, "M-", 120, 1560, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "メモリから減算")},
    {ControlName::Command8, 2, "MR", 120, 1200, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "メモリの呼び出し")},
    {ControlName::Command8, 3, "MC", 120, 840, 495, 300,
     QT_TRANSLATE_NOOP("kelvaron::window::Form1", "メモリのクリア")},
};

// Each pair is a dark line with a light one 15 twips further right. The first pair lies between
// the memory buttons, ending at 615, and the digits at 840; the second between the digits, ending
// at 2475, and the operators at 2655. The index only goes into the object name.
constexpr LinePlace kLines[] = {
    {3, 720, QPalette::Dark},
    {2, 735, QPalette::Light},
    {0, 2550, QPalette::Dark},
    {1, 2565, QPalette::Light},
};

}  // namespace

// The array has static storage, so the span stays valid while the program runs, and its length
// follows the table.
std::span<const ButtonPlace> Form1Buttons() { return kButtons; }

std::span<const LinePlace> Form1Lines() { return kLines; }

}  // namespace kelvaron::window
