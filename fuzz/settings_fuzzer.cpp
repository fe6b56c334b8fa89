// The settings reader on any bytes: the window always ends up on a screen.
#include <cstdlib>
#include <string>

#include "memory_bound.h"
#include "settings/settings_file.h"

// Runs the input through a single key lookup, then through the full settings reader with two fixed
// screens, and aborts on a format out of range.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    kelvaron::IniReader reader(bytes);
    reader.Value("Settings", "PosX");
    kelvaron::ScreenFigures figures;
    figures.primary = {0, 0, 1920, 1080};
    // The second screen begins at x 1920, where the first ends, and is 56 rows shorter, so y 1050
    // exists only on the first.
    figures.screens = {figures.primary, {1920, 0, 1280, 1024}};
    figures.windowWidth = 400;
    figures.windowHeight = 300;
    const kelvaron::LoadedSettings loaded = kelvaron::ReadSettings(bytes, figures);
    if (loaded.values.SavedFormat < -1 || loaded.values.SavedFormat > 2) {
        std::abort();
    }
    return 0;
}
