/*
 * Searches the first bytes of a file for byte strings that mark media, either at set offsets or
 * anywhere in the window. FixedTag tries a table of offset and tag pairs first, then the forms a
 * plain table cannot hold: bytes with a bit masked off, tags with digits in them, words under a
 * key, and box sizes that must be followed to the next tag. PatternAnywhere instead slides each of
 * its patterns over the whole window. Both stop at the first hit and share no state, so they can
 * be called in either order. A tag that would run past the end of the window counts as not found.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "media/signature/signature_rules.h"

namespace kelvaron::signature {
namespace {

// --- Tags at fixed offsets ------------------------------------------------

struct Tag {
    // Counted from the start of the window. An entry needs offset + bytes.size() bytes to match at
    // all: the tag "MTN\0" at 1464 is out of reach in a head shorter than 1468.
    std::size_t offset;
    // An entry with a zero byte needs the sv suffix, since a view made from a plain literal ends
    // at the first NUL. Without it "\x12\x00" would shrink to the single byte 12 and match every
    // file that starts with it.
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

// Compares against the ASCII range directly, so the answer does not depend on the locale.
bool Digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// The tag at 1080 of a ProTracker-style module: its channel count.
bool ModuleOrderTag(Bytes t) {
    // Compared as whole four-byte tags, so the last entry must keep its two zero bytes; cut to
    // "WN" it could never equal a four-byte view.
    static constexpr std::string_view kOrderTags[] = {
        "M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "EXO4", "EXO8",    "CD81",
        "CD61", "OKTA", "OCTA", "FEST", "NSMS", "LARD", "PATT", "WN\0\0"sv};
    // Reads four bytes without a check of its own: t must hold at least that many.
    const std::string_view tag(reinterpret_cast<const char*>(t.data()), 4);
    if (std::find(std::begin(kOrderTags), std::end(kOrderTags), tag) != std::end(kOrderTags)) {
        return true;
    }
    // Tags that spell out a number: "6CHN" passes the first test, "16CH" and "16CN" the second,
    // "TDZ3" and "FA08" the third.
    return (Digit(t[0]) && tag.substr(1) == "CHN") ||
           (Digit(t[0]) && Digit(t[1]) && (tag.substr(2) == "CH" || tag.substr(2) == "CN")) ||
           ((tag.starts_with("TDZ") || tag.starts_with("FA0")) && Digit(t[3]));
}

}  // namespace

// Each check below can only add a yes, so their order affects speed and not the answer. Each also
// tests the length it needs, so an empty head falls through to false.
bool FixedTag(Bytes head) {
    for (const Tag& tag : kTags) {
        if (At(head, tag.offset, tag.bytes)) {
            return true;
        }
    }
    // The masked tag of HCA, and the order tag of a tracker module at 1080.
    if (head.size() >= 4 && (head[0] & 0x7F) == 'H' && (head[1] & 0x7F) == 'C' &&
        (head[2] & 0x7F) == 'A' && (head[3] & 0x7F) == 0) {
        // The top bit of each byte is ignored, so 48 43 41 00 and C8 C3 C1 80 both end here.
        return true;
    }
    // 1084 is the tag's offset plus its four bytes; the test must come first, as neither subspan
    // nor ModuleOrderTag checks the length.
    if (head.size() >= 1084 && ModuleOrderTag(head.subspan(1080, 4))) {
        return true;
    }
    // An AV1 stream in the Annex B layout: sizes, then a temporal delimiter.
    for (std::size_t at = 1; at < 17; ++at) {
        // The delimiter comes with its own length in front: 01 10 is a one-byte unit, 02 12 00 the
        // two-byte form that also carries a size field of zero. The two sizes before it take up to
        // 8 bytes each, hence the search up to offset 16.
        if (At(head, at, "\x01\x10"sv) || At(head, at, "\x02\x12\x00"sv)) {
            return true;
        }
    }
    // A RedSpark header, whose first 8 bytes are "RedSpark" under a key the
    // first 4 give.
    if (head.size() >= 8) {
        // XOR with "RedS" recovers the key from the first word; rotated left by 11, it gives the
        // mask for the second word, which must come out as "park". With the plain text "RedSpark"
        // the key is 0, the mask is 0 too, and the test passes.
        std::uint32_t key = Be32(head, 0) ^ 0x52656453U;
        key = (key << 11) | (key >> 21);
        if ((Be32(head, 4) ^ (((key << 3) | (key >> 29)) + key)) == 0x7061726BU) {
            return true;
        }
    }
    // The first box of an MP4 whose probe counts it: its tag at 4, and any
    // tag the walk over box sizes reaches.
    std::size_t offset = 0;
    // For example, a 16-byte box with an unlisted tag leads to offset 16, where a box "wide" is
    // then found by its tag at 20.
    while (offset + 8 <= head.size()) {
        std::uint64_t size = Be32(head, offset);
        std::uint64_t least = 8;
        // A size of 1 means the real size is the 64-bit field after the tag, which makes the
        // header 16 bytes. If that field is cut off by the window, size stays 1 and is rejected
        // below as too small.
        if (size == 1 && offset + 16 <= head.size()) {
            size = Be64(head, offset + 8);
            least = 16;
        } else if (size == 0) {
            // Zero means the box runs to the end of the file; here the rest of the window stands
            // for that, so the walk ends after this box's tag is tested.
            size = head.size() - offset;
        }
        // A box cannot be smaller than its own header. Its tag is not tested, and the fixed step
        // of 4 keeps the loop moving where the stated size could not be relied on.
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
        // Comes after the tag test, so a listed box far larger than the window, such as a long
        // "mdat", is still recognised. It also keeps the cast and the sum below from overflowing,
        // as both terms are at most head.size().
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
namespace {

// With no offset to narrow the match, a pattern here has to be long: all have at least four bytes,
// while a two-byte one would turn up about once in 64 KiB of random data. Some tags of kTags are
// repeated so that they are also found past the start.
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

}  // namespace

// Makes one pass over the window for each pattern until one is found, so a head without any costs
// the full set of passes. A pattern cut off by the end of the window is not found.
bool PatternAnywhere(Bytes head) {
    for (std::string_view pattern : kAnywhere) {
        if (Anywhere(head, pattern)) {
            return true;
        }
    }
    return false;
}

}  // namespace kelvaron::signature
