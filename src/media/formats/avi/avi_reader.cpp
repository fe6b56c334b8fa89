/*
 * Claims a file by its head alone, then lets AviAnswer either give the length or leave it to the
 * module.
 */
#include "media/formats/avi/avi_reader.h"

#include "media/container_head.h"
#include "media/formats/avi/avi_length.h"

namespace kelvaron {
namespace {

bool LooksLikeAvi(const ReaderInput& input) { return HeadShows(input.head, "avi"); }

ReaderAnswer MeasureAvi(const ReaderInput& input) { return AviAnswer(input.file); }

}  // namespace

const Reader kAviReader{"avi", &LooksLikeAvi, &MeasureAvi};

}  // namespace kelvaron
