// The AIFF and AIFF-C row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kAiffReader;

}  // namespace kelvaron
