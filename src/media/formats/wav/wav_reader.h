// The RIFF WAVE row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kWavReader;

}  // namespace kelvaron
