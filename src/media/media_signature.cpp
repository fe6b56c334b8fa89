#include "media/media_signature.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "media/mpeg_audio_header.h"

namespace kelvaron {
namespace {

using Bytes = std::span<const std::uint8_t>;

// --- The name -------------------------------------------------------------

// Names libavformat 5.1 reads whatever the bytes hold, or takes a weak guess
// for: the extensions of every demuxer that yields audio or video (those of
// subtitles, pictures and refused demuxers left out), and "nsv", whose probe
// matches it by itself. A file of random bytes named .sw measures as 16-bit
// PCM. Sorted, for a binary search. The names of MP4, Ogg and MPEG audio are
// not here: their rules below look at the bytes.
constexpr std::array<std::string_view, 203> kNamedFormats{
    "264",   "265",    "302",   "669",   "722",    "aa",   "aa3",       "aac",  "aax",   "ac3",
    "acm",   "adf",    "adp",   "ads",   "adx",    "aea",  "afc",       "aix",  "al",    "amf",
    "ams",   "ape",    "apl",   "aptx",  "aptxhd", "ast",  "avc",       "avi",  "avr",   "avs",
    "avs2",  "avs3",   "bcstm", "bfstm", "binka",  "bit",  "bitpacked", "bmv",  "brstm", "c2",
    "cdata", "cdg",    "cdxl",  "cgi",   "cif",    "dat",  "daud",      "dav",  "dbm",   "dfpwm",
    "dif",   "digi",   "dmf",   "dsm",   "dss",    "dtk",  "dtm",       "dts",  "dtshd", "dv",
    "eac3",  "fap",    "far",   "flac",  "flm",    "flv",  "fsb",       "fwse", "g722",  "g723_1",
    "g729",  "gdm",    "genh",  "gsm",   "h261",   "h264", "h265",      "h26l", "hca",   "hevc",
    "ice",   "idf",    "ifv",   "imf",   "imx",    "ipu",  "ircam",     "it",   "ivr",   "j2b",
    "j2k",   "kux",    "lvf",   "m15",   "m4v",    "mac",  "mca",       "mdl",  "med",   "mjpeg",
    "mjpg",  "mk3d",   "mka",   "mks",   "mkv",    "mlp",  "mmcmp",     "mms",  "mo3",   "mod",
    "mods",  "moflex", "mpc",   "mpo",   "mptm",   "msbc", "msf",       "mt2",  "mtaf",  "mtm",
    "musx",  "mvi",    "mxg",   "nist",  "nsp",    "nst",  "nsv",       "nut",  "obu",   "okt",
    "oma",   "omg",    "paf",   "plm",   "ppm",    "psm",  "pt36",      "ptm",  "pvf",   "qcif",
    "rco",   "rcv",    "rgb",   "rsd",   "rso",    "s3m",  "sb",        "sbc",  "sbg",   "sdr2",
    "sds",   "sdx",    "ser",   "sf",    "sfx",    "sfx2", "sga",       "shn",  "sln",   "son",
    "sph",   "ss2",    "st26",  "stk",   "stm",    "stp",  "str",       "svag", "svs",   "sw",
    "tak",   "tco",    "thd",   "tta",   "ty",     "ty+",  "ub",        "ul",   "ult",   "umx",
    "uw",    "v",      "v210",  "vag",   "vb",     "vc1",  "viv",       "vpk",  "vqe",   "vqf",
    "vql",   "webm",   "wow",   "wsd",   "xl",     "xm",   "xmv",       "xpk",  "xvag",  "y4m",
    "yop",   "yuv",    "yuv10"};

// The names of libavformat's MP4 reader, which it takes a weak guess for.
constexpr std::array<std::string_view, 13> kMp4Names{
    "3g2", "3gp", "avif", "f4v", "ism", "isma", "ismv", "m4a", "m4b", "mj2", "mov", "mp4", "psp"};

// The extension as libavformat matches it (the text after the path's last
// dot, when no folder follows it), in lower case; empty for none.
std::string Extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
        return {};
    }
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return ext;
}

bool NamedFormat(const std::string& ext) {
    static_assert(std::is_sorted(kNamedFormats.begin(), kNamedFormats.end()));
    return std::binary_search(kNamedFormats.begin(), kNamedFormats.end(), ext);
}

// --- Small helpers --------------------------------------------------------

bool At(Bytes head, std::size_t offset, std::string_view text) {
    return head.size() >= offset + text.size() &&
           std::memcmp(head.data() + offset, text.data(), text.size()) == 0;
}

bool Anywhere(Bytes head, std::string_view text) {
    const auto* begin = reinterpret_cast<const char*>(head.data());
    return std::string_view(begin, head.size()).find(text) != std::string_view::npos;
}

std::uint32_t Be16(Bytes head, std::size_t at) {
    return at + 2 <= head.size() ? (std::uint32_t{head[at]} << 8) | head[at + 1] : 0;
}

std::uint32_t Be32(Bytes head, std::size_t at) {
    return at + 4 <= head.size() ? (Be16(head, at) << 16) | Be16(head, at + 2) : 0;
}

// --- MP4 read under a weak guess ------------------------------------------

// Whether libavformat's MP4 reader, taking a file named as MP4 on a weak
// guess, could find its movie header: the first box must fit in the file
// (its size 0 or 1, or 8 up to the file's size), or be the movie header
// itself, which is read up to the end of the file whatever its size says.
bool Mp4ReaderCouldStart(Bytes head, std::int64_t fileSize) {
    if (head.size() < 8) {
        return true;
    }
    const std::uint32_t size = Be32(head, 0);
    if (size <= 1 || (size >= 8 && size <= fileSize)) {
        return true;
    }
    return At(head, 4, "moov") || At(head, 4, "hoov") || At(head, 4, "free");
}

// --- Tags at fixed offsets ------------------------------------------------

struct Tag {
    std::size_t offset;
    std::string_view bytes;
};

using namespace std::string_view_literals;

// The signatures libavformat's probes (and those of libopenmpt and libgme,
// which it asks) look for at fixed offsets, for the demuxers that yield audio
// or video. The hand-read kinds are here too: a damaged one reaches the
// module.
constexpr Tag kTags[] = {
    {0, "ID3"},
    {0, "APETAGEX"},
    {0, "RIFF"},
    {0, "RIFX"},
    {0, "RF64"},
    {0, "BW64"},
    {0, "riff"},
    {0, "FORM"},
    {0, "LIST"},
    {0, "OggS"},
    {0, "fLaC"},
    {0, "MThd"},
    {0, "\x1A\x45\xDF\xA3"sv},
    {0, "\x30\x26\xB2\x75"sv},
    {0, "FLV"},
    {0, "caff"},
    {0, ".snd"},
    {0, "dns."},
    {0, ".RMF"},
    {0, ".ra\xFD"},
    {0, ".SoX"},
    {0, "XoS."},
    {0, ".REC"},
    {0, ".R1M"},
    {0, "MAC "},
    {0, "wvpk"},
    {0, "ajkg"},
    {0, "tBaK"},
    {0, "TTA1"},
    {0, "MP+"},
    {0, "MPCK"},
    {0, "#!AMR"},
    {0, "#!iLBC"},
    {0, "#!SILK"},
    {0, "\xC0\xDE\xC2"sv},
    {0, "YUV4MPEG2"},
    {0, "NIST_1A"},
    {0, "SIMPLE  ="},
    {0, "Creative Voice File"},
    {0, "DSD "},
    {0, "DKIF"},
    {0, "BBCD"},
    {0, "\x00\x00\x02\x80"sv},
    {0, "\x00\x00\x01\xA5"sv},
    {0, "\x00\x00\x00\x00\x01\xBC"sv},
    {0, "\x00\x00\x01\xBA"sv},
    {0, "\xFF\x4F\xFF\x51"sv},
    {0, "\x12\x00"sv},
    {0, "@UTF"},
    {0, "\x97\x28\x03"sv},
    {0, "SShd"},
    {0, "\x80\x00"sv},
    {0, "AIXF"},
    {0, "STRM"},
    {0, "2BIT"},
    {0, "1FCB"},
    {0, "\x21\x6B"sv},
    {0, "FSTM"},
    {0, "CSTM"},
    {0, "RSTM"},
    {0, "DERF"},
    {0, "DHAV"},
    {0, "\x02\x64\x73\x73"sv},
    {0, "\x03\x64\x73\x73"sv},
    {0, "DTSHDHDR"},
    {0, "fap "},
    {0, " paf"},
    {0, "FSB"},
    {0, "FWSE"},
    {0, "GENH"},
    {0, "ipum"},
    {0, "\x64\xA3"sv},
    {2, "\xA3\x64"sv},
    {0, "LVFF"},
    {0, "MADP"},
    {0, "MODS"},
    {0, "\x4C\x32"sv},
    {0, "MSF"},
    {0, "MTAF"},
    {0, "MUSX"},
    {0, "PVF1"},
    {0, "RSD"},
    {0, "\xF0\x7E"sv},
    {0, "SDX:"},
    {0, "LUCAM-RECORDER"},
    {0, "SIFF"},
    {0, "IMAX"},
    {0, "\x00\x0ASMJPEG"sv},
    {0, "Svag"},
    {0, "SVS"},
    {0, "CTRL"},
    {0, "SNDS"},
    {0, "VAGp"},
    {0, "VPK "},
    {0, "TWIN"},
    {0, "1bit"},
    {12, "xobX"},
    {4, "\x57\x90\x75\x36"sv},
    {0, "XVAG"},
    {0, "YO"},
    {0, "AAC "},
    {0, "ALP "},
    {0, "LPF "},
    {0, "CRYO_APC"},
    {0, "ASF\0"sv},
    {0, "BRPP"},
    {0, "wW\x10\0"sv},
    {0, "VID\0"sv},
    {0, "BF&I"},
    {0, "BIK"},
    {0, "KB2"},
    {0, "CI"},
    {0, "DFIA"},
    {0, "DEXA"},
    {0, "SCHl"},
    {0, "SEAD"},
    {0, "SHEN"},
    {0, "ISNh"},
    {0, "kVGT"},
    {0, "MADk"},
    {0, "MPCh"},
    {0, "MVhd"},
    {0, "MVIh"},
    {0, "AVP6"},
    {0, "1SNh"},
    {0, "SCDl"},
    {0, "MADe"},
    {0, "TGQs"},
    {4, "\x11\xAF"sv},
    {4, "\x12\xAF"sv},
    {4, "\x19\x91"sv},
    {4, "\x44\xAF"sv},
    {0, "FRM"},
    {0, "\x94\x19\x11\x29"sv},
    {65, "FSSD"},
    {69, "HCOM"},
    {0, "HNM"},
    {0, "Interplay MVE File"},
    {0, "IMA_ADPCM_Sound"},
    {0, "JV\0\0"sv},
    {0, "KVAG"},
    {0, "LEITCH"},
    {0, "MLVI"},
    {0, "MMMD"},
    {0, "DanM"},
    {0, "LinS"},
    {0, "AMV"},
    {0, "MOVI"},
    {0, "NSVf"},
    {0, "NSVs"},
    {0, "NuppelVideo"},
    {0, "MythTVVideo"},
    {0, "Packed Animation File"},
    {0, "pmpm"},
    {0, "AV"},
    {4, "RED"},
    {0, "\x84\x10"sv},
    {0, "ARMovie"},
    {0, "SEDBSSCF"},
    {0, "FILM"},
    {0, "SMK"},
    {0, "ANIM"},
    {0, "SANM"},
    {2, "SOL\0"sv},
    {0, "FWS"},
    {0, "CWS"},
    {0, "ZWS"},
    {0, "THP\0"sv},
    {0, "TMAV"},
    {0, "\x2E\x03"sv},
    {16, "\xAF\xDE\x00\x00"sv},
    {0, "\xB7\xD8\x00\x20"sv},
    {0, "ALawSoundFile"},
    {0, "XA"},
    {0, "XBIN\x1A"sv},
    {0, "\x04\x31\x2E\x34"sv},
    {0, "\x11\xD2\xD3\xAB"sv},
    {0, "MJPG"},
    {0, "--"},
    {0, "CDXA"},
    {0, "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00"sv},
    {20, "vs12"},
    {0, "ea3"},
    {0, "EA3"},
    {0, "nut/multimedia container"},
    {1, "\r\nVersion:Vivo/"sv},
    {2, "\r\nVersion:Vivo/"sv},
    {3, "\r\nVersion:Vivo/"sv},
    {0, "KDKD"},
    // libgme's chip-music formats.
    {0, "ZXAY"},
    {0, "GBS\x01"sv},
    {0, "GYMX"},
    {0, "HESM"},
    {0, "KSCC"},
    {0, "KSSX"},
    {0, "NESM\x1A"sv},
    {0, "NSFE"},
    {0, "SAP\x0D"sv},
    {0, "SNES-SPC700"},
    {0, "Vgm "},
    // libopenmpt's tracker modules.
    {0, "Extended Module"},
    {0, "IMPM"},
    {44, "SCRM"},
    {60, "SCRM"},
    {44, "PTMF"},
    {0, "MTM"},
    {0, "if"},
    {0, "JN"},
    {0, "MAS_UTrack_V00"},
    {0, "FAR\xFE"sv},
    {0, "OKTASONG"},
    {0, "DBM0"},
    {0, "DDMF"},
    {0, "Extreme"},
    {0, "AMShdr"},
    {0, "DMDL"},
    {0, "MMD"},
    {0, "MT20"},
    {0, "PSM"},
    {0, "MUSE"},
    {0, "MO3"},
    {0, "\xC1\x83\x2A\x9E"sv},
    {20, "!Scream!"},
    {20, "BMOD2STM"},
    {0, "STP3"},
    {0, "GDM\xFE"sv},
    {0, "DIGI Booster"},
    {0, "DSMF"},
    {0, "D.T."},
    {0, "PLM\x1A"sv},
    {60, "SONG"},
    {124, "SONG"},
    {1464, "MTN\0"sv},
    {1464, "IT10"},
    {0, "ziRCONia"},
    {0, "XPKF"},
    {0, "PP20"},
    {60, "IM10"},
    {0, "AMF"},
    {0, "ASYLUM Music"},
    {0, "DSm\x1A"sv},
    {0, "RTMM"},
    {0, "SymM"},
    {0, "AON"},
    {0, "MMCMP"},
};

bool Digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// The tag at 1080 of a ProTracker-style module: its channel count.
bool ModuleOrderTag(Bytes t) {
    static constexpr std::string_view kOrderTags[] = {
        "M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "EXO4", "EXO8",    "CD81",
        "CD61", "OKTA", "OCTA", "FEST", "NSMS", "LARD", "PATT", "WN\0\0"sv};
    const std::string_view tag(reinterpret_cast<const char*>(t.data()), 4);
    if (std::find(std::begin(kOrderTags), std::end(kOrderTags), tag) != std::end(kOrderTags)) {
        return true;
    }
    return (Digit(t[0]) && tag.substr(1) == "CHN") ||
           (Digit(t[0]) && Digit(t[1]) && (tag.substr(2) == "CH" || tag.substr(2) == "CN")) ||
           ((tag.starts_with("TDZ") || tag.starts_with("FA0")) && Digit(t[3]));
}

bool FixedTag(Bytes head) {
    for (const Tag& tag : kTags) {
        if (At(head, tag.offset, tag.bytes)) {
            return true;
        }
    }
    // The masked tag of HCA, and the order tag of a tracker module at 1080.
    if (head.size() >= 4 && (head[0] & 0x7F) == 'H' && (head[1] & 0x7F) == 'C' &&
        (head[2] & 0x7F) == 'A' && (head[3] & 0x7F) == 0) {
        return true;
    }
    if (head.size() >= 1084 && ModuleOrderTag(head.subspan(1080, 4))) {
        return true;
    }
    // An AV1 stream in the Annex B layout: sizes, then a temporal delimiter.
    for (std::size_t at = 1; at < 17; ++at) {
        if (At(head, at, "\x01\x10"sv) || At(head, at, "\x02\x12\x00"sv)) {
            return true;
        }
    }
    // A RedSpark header, whose first 8 bytes are "RedSpark" under a key the
    // first 4 give.
    if (head.size() >= 8) {
        std::uint32_t key = Be32(head, 0) ^ 0x52656453U;
        key = (key << 11) | (key >> 21);
        if ((Be32(head, 4) ^ (((key << 3) | (key >> 29)) + key)) == 0x7061726BU) {
            return true;
        }
    }
    // The first box of an MP4 whose probe counts it: its tag at 4, and any
    // tag the walk over box sizes reaches.
    std::size_t offset = 0;
    while (offset + 8 <= head.size()) {
        std::uint64_t size = Be32(head, offset);
        std::uint64_t least = 8;
        if (size == 1 && offset + 16 <= head.size()) {
            size = (std::uint64_t{Be32(head, offset + 8)} << 32) | Be32(head, offset + 12);
            least = 16;
        } else if (size == 0) {
            size = head.size() - offset;
        }
        if (size < least) {
            offset += 4;
            continue;
        }
        static constexpr std::array<std::string_view, 14> kBoxes{
            "moov", "mdat", "pnot", "udta", "ftyp", "ediw", "wide",
            "free", "junk", "pict", "skip", "uuid", "prfl", "\x82\x82\x7F\x7D"sv};
        for (std::string_view box : kBoxes) {
            if (At(head, offset + 4, box)) {
                return true;
            }
        }
        if (size > head.size()) {
            break;
        }
        offset += static_cast<std::size_t>(size);
    }
    return false;
}

// --- Patterns anywhere ----------------------------------------------------

// Sync words and keys that probes search the whole window for: DTS and its substreams, TrueHD and
// MLP, IEC 61937 and SMPTE 337M bursts, NUT, MXF, TiVo, MSN webcam streams, the ANSI art "binary
// text" marker.
constexpr std::string_view kAnywhere[] = {
    "\x7F\xFE\x80\x01"sv,
    "\xFE\x7F\x01\x80"sv,
    "\x1F\xFF\xE8\x00"sv,
    "\xFF\x1F\x00\xE8"sv,
    "\x64\x58\x20\x25"sv,
    "\xF8\x72\x6F\xBA"sv,
    "\xF8\x72\x6F\xBB"sv,
    "\x72\xF8\x1F\x4E"sv,
    "\xF8\x72\x4E\x1F"sv,
    "\x20\x87\x6F\xF0\xE1\x54"sv,
    "\x72\xF8\x96\x1F\x4E\xA5"sv,
    "\x4E\x4D\x7A\x56\x1F\x5F\x04\xAD"sv,
    "\x06\x0E\x2B\x34"sv,
    "\xF5\x46\x7A\xBD"sv,
    "ML20",
    "DHAV",
    "NSVs",
    "OggS",
    "fLaC",
    "(c)CRI",
    "\x1A\x1B[0;30;40m"sv,
};

bool PatternAnywhere(Bytes head) {
    for (std::string_view pattern : kAnywhere) {
        if (Anywhere(head, pattern)) {
            return true;
        }
    }
    return false;
}

// --- Frames of headerless streams -----------------------------------------

// The size of the MPEG audio frame whose header starts at, as libavformat's
// probe takes it (no check of the emphasis); 0 for none or free format.
std::size_t MpegAudioFrameSize(Bytes head, std::size_t at) {
    if (at + 4 > head.size()) {
        return 0;
    }
    const auto frame = ReadMpegAudioFields(head.data() + at);
    return frame ? static_cast<std::size_t>(frame->bytes) : 0;
}

// The size of an ADTS frame at at (12-bit sync, layer 0), 0 for none.
std::size_t AdtsFrameSize(Bytes head, std::size_t at) {
    if (at + 6 > head.size() || (Be16(head, at) & 0xFFF6) != 0xFFF0) {
        return 0;
    }
    const std::size_t size = ((head[at + 3] & 3U) << 11) | (std::size_t{head[at + 4]} << 3) |
                             (std::size_t{head[at + 5]} >> 5);
    return size >= 7 ? size : 0;
}

// The size of a LOAS frame at at (11-bit sync), 0 for none.
std::size_t LoasFrameSize(Bytes head, std::size_t at) {
    if (at + 3 > head.size() || head[at] != 0x56 || (head[at + 1] & 0xE0) != 0xE0) {
        return 0;
    }
    const std::size_t size = (((head[at + 1] & 0x1FU) << 8) | head[at + 2]) + 3;
    return size >= 7 ? size : 0;
}

// Whether count frames follow one another from at, each where the one before
// it ends (the last may run past the window, as the probes allow).
template <typename FrameSize>
bool FramesInARow(Bytes head, std::size_t at, int count, FrameSize frameSize) {
    for (int i = 0; i < count; ++i) {
        if (at >= head.size()) {
            return false;
        }
        const std::size_t size = frameSize(head, at);
        if (size == 0) {
            return false;
        }
        at += size;
    }
    return true;
}

// The AC-3 or E-AC-3 frame sizes a header at at may state (bytes), both
// byte orders' headers read as the probe reads them.
bool Ac3FramesInARow(Bytes head, std::size_t at) {
    if (at + 8 > head.size()) {
        return false;
    }
    std::array<std::uint8_t, 8> h{};
    const bool swapped = head[at] == 0x77 && head[at + 1] == 0x0B;
    if (!swapped && !(head[at] == 0x0B && head[at + 1] == 0x77)) {
        return false;
    }
    for (std::size_t i = 0; i < h.size(); ++i) {
        h[i] = head[at + (swapped ? i ^ 1 : i)];
    }
    const std::uint32_t fscod = h[4] >> 6;
    const std::uint32_t frmsizecod = h[4] & 0x3F;
    std::size_t sizes[2] = {0, (((h[2] & 7U) << 8) | h[3]) * 2U + 2U};
    if (fscod < 3 && frmsizecod < 38) {
        static constexpr std::uint16_t kKbps[19] = {
            32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
        const std::uint32_t kbps = kKbps[frmsizecod / 2];
        const std::uint32_t words = fscod == 0   ? kbps * 2
                                    : fscod == 1 ? kbps * 320 / 147 + (frmsizecod & 1)
                                                 : kbps * 3;
        sizes[0] = words * 2;
    }
    for (const std::size_t size : sizes) {
        if (size < 7) {
            continue;
        }
        std::size_t next = at + size;
        // The probe steps over 16-byte blocks that start 01 10 between frames.
        if (At(head, next, "\x01\x10"sv)) {
            next += 16;
        }
        if (next + 2 <= head.size() && ((head[next] == 0x0B && head[next + 1] == 0x77) ||
                                        (head[next] == 0x77 && head[next + 1] == 0x0B))) {
            return true;
        }
    }
    return false;
}

bool HeaderlessFrames(Bytes head) {
    for (std::size_t at = 0; at + 2 <= head.size(); ++at) {
        const std::uint8_t b = head[at];
        if (b == 0xFF && (head[at + 1] & 0xE0) == 0xE0 &&
            (FramesInARow(head, at, 3, MpegAudioFrameSize) ||
             FramesInARow(head, at, 3, AdtsFrameSize))) {
            return true;
        }
        if (b == 0x56 && FramesInARow(head, at, 3, LoasFrameSize)) {
            return true;
        }
        if ((b == 0x0B || b == 0x77) && Ac3FramesInARow(head, at)) {
            return true;
        }
    }
    return false;
}

// MPEG-TS packets of 188, 192 or 204 bytes: seven sync bytes at one place in
// the packet period, the fewest libavformat's probe takes at a name's score.
bool TransportPackets(Bytes head) {
    static constexpr std::array<std::size_t, 3> kPeriods{188, 192, 204};
    std::array<std::array<std::uint8_t, 204>, 3> hits{};
    for (auto at = std::find(head.begin(), head.end(), 0x47); at != head.end();
         at = std::find(at + 1, head.end(), 0x47)) {
        const auto offset = static_cast<std::size_t>(at - head.begin());
        for (std::size_t i = 0; i < kPeriods.size(); ++i) {
            if (++hits[i][offset % kPeriods[i]] >= 7) {
                return true;
            }
        }
    }
    return false;
}

// DV DIF sections, as libavformat's probe finds them.
bool DvSections(Bytes head) {
    for (std::size_t at = 0; at + 4 <= head.size(); ++at) {
        if (head[at] != 0x1F && head[at] != 0xFF) {
            continue;
        }
        const std::uint32_t word = Be32(head, at);
        if ((word & 0xFF07FF7FU) == 0x1F07003FU || word == 0xFF3F0701U) {
            return true;
        }
    }
    return false;
}

// H.263 picture start codes (byte-aligned, 00 00 8x): libavformat's probe
// wants four at least.
bool H263StartCodes(Bytes head) {
    int codes = 0;
    for (std::size_t at = 0; at + 3 <= head.size(); ++at) {
        if (head[at] == 0 && head[at + 1] == 0 && (head[at + 2] & 0xFC) == 0x80 && ++codes >= 2) {
            return true;
        }
    }
    return false;
}

// H.261 start codes (15 zero bits, a one, a group number), counted as
// libavformat's probe counts them: a group whose number follows the one
// before is valid. The probe wants more than 2 x invalid + 6 valid ones; this
// takes more than 2 x invalid + 2.
bool H261StartCodes(Bytes head) {
    static constexpr std::array<int, 16> kNextCif{1, 2,  3,  4,  5, 6,  7,  8,
                                                  9, 10, 11, 12, 0, 16, 16, 16};
    static constexpr std::array<int, 16> kNextQcif{1,  3,  16, 5,  16, 0,  16, 16,
                                                   16, 16, 16, 16, 16, 16, 16, 16};
    int valid = 0;
    int invalid = 0;
    int next = 0;
    bool cif = false;
    for (std::size_t at = 0; at + 1 < head.size(); ++at) {
        if (head[at] != 0 || head[at + 1] == 0) {
            continue;
        }
        const int shift = std::bit_width(head[at + 1]) - 1;
        std::uint64_t word = 0;
        const std::size_t from = at == 0 ? 0 : at - 1;
        for (std::size_t i = 0; i < 8; ++i) {
            word = (word << 8) | (from + i < head.size() ? head[from + i] : 0);
        }
        const auto code = static_cast<std::uint32_t>(word >> (24 + shift));
        if ((code & 0xFFFF0000U) != 0x10000U) {
            continue;
        }
        const auto group = static_cast<int>((code >> 12) & 0xF);
        if (group == 0) {
            cif = (code & 8) != 0;
        }
        (group == next ? valid : invalid)++;
        next = cif ? kNextCif[static_cast<std::size_t>(group)]
                   : kNextQcif[static_cast<std::size_t>(group)];
    }
    return valid > 2 * invalid + 2;
}

// MPEG start codes (00 00 01): every probe of a stream built of them (program
// streams; MPEG-1/2/4, H.264, HEVC, VC-1, AVS and CAVS video) wants two at
// least (a sequence or parameter set, then a picture).
bool MpegStartCodes(Bytes head) {
    static constexpr std::string_view kCode = "\x00\x00\x01"sv;
    const auto* begin = reinterpret_cast<const char*>(head.data());
    const std::string_view bytes(begin, head.size());
    const std::size_t first = bytes.find(kCode);
    return first != std::string_view::npos &&
           bytes.find(kCode, first + 1) != std::string_view::npos;
}

// Raw GSM: a frame of 33 bytes, each starting with the nibble D.
bool GsmFrames(Bytes head) {
    int valid = 0;
    int invalid = 0;
    for (std::size_t at = 0; at + 33 <= head.size(); at += 33) {
        ((head[at] & 0xF0) == 0xD0 ? valid : invalid)++;
    }
    return valid > 4 && valid > invalid;
}

// --- What is plainly not media --------------------------------------------

bool AllZero(Bytes head) {
    return std::all_of(head.begin(), head.end(), [](std::uint8_t b) { return b == 0; });
}

// Text: no control character but white space (UTF-8 and other 8-bit text
// allowed). The text formats that play (SBG scripts, playlists) are named so
// or are refused; the ones that start with a tag were found above.
bool Text(Bytes head) {
    return !head.empty() && std::all_of(head.begin(), head.end(), [](std::uint8_t b) {
        return b >= 0x20 ? b != 0x7F : b == '\t' || b == '\n' || b == '\f' || b == '\r';
    });
}

// Documents and archives whose own signature leads.
bool DocumentOrArchive(Bytes head) {
    static constexpr std::string_view kKinds[] = {"%PDF-",
                                                  "PK\x03\x04"sv,
                                                  "PK\x05\x06"sv,
                                                  "\x1F\x8B"sv,
                                                  "BZh",
                                                  "\xFD"
                                                  "7zXZ"sv,
                                                  "\x28\xB5\x2F\xFD"sv,
                                                  "7z\xBC\xAF\x27\x1C"sv,
                                                  "Rar!\x1A\x07"sv};
    return std::any_of(std::begin(kKinds), std::end(kKinds),
                       [&](std::string_view kind) { return At(head, 0, kind); });
}

// --- Structure no rule explains -------------------------------------------

bool Alphanumeric(std::uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == ' ';
}

// Whether the bytes show structure that random bytes almost never do: a
// four-letter tag at the start, a byte value five times in the first 64
// bytes (the zeros of a header's small fields), or byte counts across the
// window far from even (a chi-square ten deviations above its mean).
bool Structured(Bytes head) {
    if (head.size() >= 4 && std::all_of(head.begin(), head.begin() + 4, Alphanumeric)) {
        return true;
    }
    std::array<int, 256> counts{};
    const std::size_t lead = std::min<std::size_t>(head.size(), 64);
    for (std::size_t i = 0; i < lead; ++i) {
        if (++counts[head[i]] >= 5) {
            return true;
        }
    }
    if (head.size() < 256) {
        return false;
    }
    counts.fill(0);
    for (const std::uint8_t b : head) {
        ++counts[b];
    }
    const double n = static_cast<double>(head.size());
    double sumSquares = 0;
    for (const int c : counts) {
        sumSquares += static_cast<double>(c) * c;
    }
    const double chiSquare = sumSquares * 256.0 / n - n;
    return chiSquare > 255.0 + 10.0 * std::sqrt(255.0 * (2.0 + 256.0 / n));
}

}  // namespace

bool IsProgramOrPicture(std::span<const std::uint8_t> head) {
    // An ELF identification: class, byte order and version 1.
    if (At(head, 0,
           "\x7F"
           "ELF"sv) &&
        head.size() >= 7 && (head[4] == 1 || head[4] == 2) && (head[5] == 1 || head[5] == 2) &&
        head[6] == 1) {
        return true;
    }
    // PNG's signature and its first chunk, the 13-byte header.
    if (At(head, 0, "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"sv)) {
        return true;
    }
    // JPEG's start of image and a first marker segment of a picture:
    // application data, a quantisation or Huffman table, a frame, a comment.
    if (At(head, 0, "\xFF\xD8\xFF"sv) && head.size() >= 4 &&
        ((head[3] >= 0xE0 && head[3] <= 0xEF) || head[3] == 0xDB || head[3] == 0xC4 ||
         head[3] == 0xC0 || head[3] == 0xC2 || head[3] == 0xFE)) {
        return true;
    }
    // An X cursor: "Xcur", a header of 16 bytes, version 1.0 (its pixels,
    // 0xFF alpha bytes among them, hold frame-like MPEG audio headers).
    if (At(head, 0, "Xcur\x10\0\0\0\0\0\1\0"sv)) {
        return true;
    }
    return At(head, 0, "GIF87a") || At(head, 0, "GIF89a");
}

bool IsPatterned(std::span<const std::uint8_t> head) {
    // The shortest frames of the headerless streams are longer (MPEG audio
    // 24 bytes at the least, and it repeats only its whole frames).
    constexpr std::size_t kLongestPattern = 24;
    return RepeatsWithin(head, kLongestPattern);
}

bool MayBeMedia(std::span<const std::uint8_t> head, std::string_view path, std::int64_t fileSize) {
    const std::string ext = Extension(path);
    // Text is no sound whatever its name says (a Perl file named .al is no
    // A-law); SBG scripts are text that plays.
    if (NamedFormat(ext)) {
        return ext == "sbg" || !Text(head.first(std::min(head.size(), kProbeHeadBytes)));
    }
    if (std::find(kMp4Names.begin(), kMp4Names.end(), ext) != kMp4Names.end() &&
        Mp4ReaderCouldStart(head, fileSize)) {
        return true;
    }
    // libavformat's ANSI art reader takes a small file named .bin whose size
    // fits its rows of characters.
    if (ext == "bin" && fileSize <= static_cast<std::int64_t>(kProbeHeadBytes)) {
        return true;
    }
    if (ext == "ogg" && Anywhere(head.first(std::min(head.size(), kSignatureHeadBytes)), "OggS")) {
        return true;
    }
    const Bytes probe = head.first(std::min(head.size(), kProbeHeadBytes));
    if (IsProgramOrPicture(probe) || IsPatterned(probe)) {
        return false;
    }
    if (FixedTag(probe) || PatternAnywhere(probe) || HeaderlessFrames(probe) ||
        TransportPackets(probe) || DvSections(probe) || MpegStartCodes(probe) ||
        H263StartCodes(probe) || H261StartCodes(probe) || GsmFrames(probe)) {
        return true;
    }
    if (AllZero(probe) || Text(probe) || DocumentOrArchive(probe)) {
        return false;
    }
    return Structured(probe);
}

}  // namespace kelvaron
