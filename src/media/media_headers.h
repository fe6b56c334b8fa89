// What the readers that have not moved to formats/<x>/ yet still include for
// the sample count and the plausibility bounds (media/bounds.h): the header
// readers that were here live in their format folders (formats/wav, aiff,
// flac, mpeg_audio, adts, id3). Include media/bounds.h instead; this header
// goes when nothing includes it.
#pragma once

#include "media/bounds.h"
