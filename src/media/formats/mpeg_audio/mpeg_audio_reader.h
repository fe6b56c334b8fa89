// The MPEG audio rows of the reader table.
#pragma once

#include "media/reader.h"

namespace kelvaron {

extern const Reader kMpegAudioReader;
// MPEG audio found by its frames after bytes of junk, for a file whose head
// shows no container.
extern const Reader kMpegAudioScanReader;

}  // namespace kelvaron
