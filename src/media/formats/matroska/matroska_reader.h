// The Matroska and WebM row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kMatroskaReader;

}  // namespace kelvaron
