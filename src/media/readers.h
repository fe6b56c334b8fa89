// The table of readers, in the order the probe asks them.
#pragma once

#include <span>

#include "media/reader.h"

namespace kelvaron {

// Every reader, in dispatch order: the first whose looksLikeMine holds and
// whose measure does not answer kNotMine decides the file.
std::span<const Reader> Readers();

}  // namespace kelvaron
