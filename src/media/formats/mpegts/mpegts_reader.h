// The MPEG transport stream row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kMpegTsReader;

}  // namespace kelvaron
