// Whether a file that no hand-written reader took may still be media that
// libavformat reads, told from its first bytes and its name alone, before the
// FFmpeg module is loaded: loading it costs a process some 50 ms, about all
// a drop of one file of random bytes would otherwise cost.
//
// Conservative by construction: "no" only when libavformat, as the module
// opens it (a content probe of at most kProbeHeadBytes, a guess taken at the
// score of a name match or above, or a weak guess of a format the file is
// named as), could not find a stream that plays. The rules come from
// libavformat 5.1's demuxers: the names it reads by name alone or takes a
// weak guess for, the signatures its probes look for at fixed offsets, and
// the frame and packet patterns its probes of headerless streams count.
// Anything with structure no rule explains (a header of zeros, small fields
// or a four-letter tag) is taken to be media too; only bytes that look
// random, and the plainly non-media kinds (text, zeros, archives, pictures,
// programs), are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "media/bounds.h"

namespace kelvaron {

// Whether head starts as a program (ELF) or a picture (PNG, JPEG, GIF, an X
// cursor) does.
// Such a file is refused whatever follows its header: programs and pictures
// hold many of the patterns of headerless streams among their tables, and
// libavformat takes none of them for media, unless one was made to be both
// (a valid header on a stream of MPEG video).
bool IsProgramOrPicture(std::span<const std::uint8_t> head);

// Whether head repeats one short pattern (a fill, a table of one value)
// from its start: such bytes hold frame-like headers at every period, and no
// sound, whatever libavformat's probes make of them.
bool IsPatterned(std::span<const std::uint8_t> head);

// Whether the file whose first bytes are head (up to kSignatureHeadBytes of
// them; all of a smaller file), whose path is path and size fileSize, may be
// media that only libavformat measures. False means it measures 0.
bool MayBeMedia(std::span<const std::uint8_t> head, std::string_view path, std::int64_t fileSize);

}  // namespace kelvaron
