// In a build that links the module's code into the program (the fuzz
// targets, which must reach libavformat in process and see its coverage),
// the table is that code's own, and no file is loaded.
#include "media/avformat/avformat_module_file.h"
#include "media/avformat/avformat_module_interface.h"

namespace kelvaron {

AvformatInterfaceFound FindAvformatInterface() { return {kelvaron_avformat_interface(), {}}; }

}  // namespace kelvaron
