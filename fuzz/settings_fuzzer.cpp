// The settings reader on any bytes: whatever it reads, the writer writes a
// file that reads back to the same record.
#include <cstdlib>
#include <string>

#include "memory_bound.h"
#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    kelvaron::IniReader reader(bytes);
    reader.Value("Settings", "PosX");
    kelvaron::ScreenFigures figures;
    figures.primary = {0, 0, 1920, 1080};
    figures.windowWidth = 400;
    figures.windowHeight = 300;
    const kelvaron::StoredSettings read = kelvaron::ReadSettings(bytes, figures);
    const int format = static_cast<int>(read.options.format);
    if (format < 0 || format > 2 ||
        kelvaron::ReadSettings(kelvaron::SettingsText(read), figures) != read) {
        std::abort();
    }
    return 0;
}
