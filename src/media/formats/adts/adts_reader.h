// The ADTS AAC row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kAdtsReader;

}  // namespace kelvaron
