// The Ogg row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kOggReader;

}  // namespace kelvaron
