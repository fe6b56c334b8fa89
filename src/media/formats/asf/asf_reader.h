// The ASF (WMA, WMV) row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kAsfReader;

}  // namespace kelvaron
