#include "media/readers.h"

#include <array>

#include "media/formats/adts/adts_reader.h"
#include "media/formats/aiff/aiff_reader.h"
#include "media/formats/asf/asf_reader.h"
#include "media/formats/cda/cda_reader.h"
#include "media/formats/flac/flac_reader.h"
#include "media/formats/matroska/matroska_reader.h"
#include "media/formats/midi/midi_reader.h"
#include "media/formats/mp4/mp4_reader.h"
#include "media/formats/mpeg_audio/mpeg_audio_reader.h"
#include "media/formats/mpegts/mpegts_reader.h"
#include "media/formats/ogg/ogg_reader.h"
#include "media/formats/wav/wav_reader.h"

namespace kelvaron {
namespace {

// A file of no bytes (or none that can be read) is no media; asked after the
// .cda row only, which goes by the name.
bool HasNoBytes(const ReaderInput& input) { return input.head.empty(); }
ReaderAnswer NoMedia(const ReaderInput& /*input*/) { return ReaderAnswer::NotMedia(); }
constexpr Reader kEmptyReader{"empty", &HasNoBytes, &NoMedia};

}  // namespace

std::span<const Reader> Readers() {
    // Made on the first call: the rows are objects of other files.
    static const std::array kTable{
        kCdaReader,    // by its name, whatever its bytes
        kEmptyReader,  // no bytes: no media
        // Containers that the file's first bytes show.
        kMidiReader,
        kWavReader,
        kAiffReader,
        kOggReader,
        kMpegTsReader,
        kMp4Reader,  // also old QuickTime movies, whose media data looks like MPEG audio
        // Streams that start past leading ID3v2 tags.
        kFlacReader,
        kAdtsReader,
        kMpegAudioReader,
        kMpegAudioScanReader,  // MPEG audio after junk, when no container shows
        // Containers whose heads state their lengths.
        kAsfReader,
        kMatroskaReader,
    };
    return kTable;
}

}  // namespace kelvaron
