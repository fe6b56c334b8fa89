// The CD audio track (.cda) row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kCdaReader;

}  // namespace kelvaron
