// The Standard MIDI file row of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kMidiReader;

}  // namespace kelvaron
