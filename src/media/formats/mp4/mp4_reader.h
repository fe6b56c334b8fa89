// The MP4 and QuickTime row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kMp4Reader;

}  // namespace kelvaron
