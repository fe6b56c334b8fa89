#include "window/form1_layout.h"

namespace kelvaron::window {
namespace {

constexpr ButtonPlace kButtons[] = {
    {ControlName::Command7, 0, "=", 3225, 1200, 495, 1020},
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
    {ControlName::Command2, -1, "+/-", 1410, 1920, 495, 300},
    {ControlName::Command3, -1, ": | .", 1980, 1920, 495, 300},
    {ControlName::Command9, -1, "C", 3000, 480, 735, 300},
    {ControlName::Command4, -1, "CE", 2190, 480, 735, 300},
    {ControlName::Command5, -1, "Back", 1380, 480, 735, 300},
    {ControlName::Command6, 1, "+", 2655, 1920, 495, 300},
    {ControlName::Command6, 2, "-", 2655, 1560, 495, 300},
    {ControlName::Command6, 3, "*", 2655, 1200, 495, 300},
    {ControlName::Command6, 4, "/", 2655, 840, 495, 300},
    {ControlName::Command7, 1, "%", 3225, 840, 495, 300},
    {ControlName::Command8, 0, "M+", 120, 1920, 495, 300},
    {ControlName::Command8, 1, "M-", 120, 1560, 495, 300},
    {ControlName::Command8, 2, "MR", 120, 1200, 495, 300},
    {ControlName::Command8, 3, "MC", 120, 840, 495, 300},
};

constexpr LinePlace kLines[] = {
    {3, 720, QPalette::Dark},
    {2, 735, QPalette::Light},
    {0, 2550, QPalette::Dark},
    {1, 2565, QPalette::Light},
};

}  // namespace

std::span<const ButtonPlace> Form1Buttons() { return kButtons; }

std::span<const LinePlace> Form1Lines() { return kLines; }

}  // namespace kelvaron::window
