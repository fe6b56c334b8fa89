#include "media/signature/media_signature.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "media/formats/mpeg_audio/mpeg_audio_header.h"
#include "media/signature/signature_rules.h"

namespace kelvaron {
namespace {

using namespace signature;
using namespace std::string_view_literals;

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

// An ELF identification: class, byte order and version 1.
bool IsProgram(Bytes head) {
    return At(head, 0,
              "\x7F"
              "ELF"sv) &&
           head.size() >= 7 && (head[4] == 1 || head[4] == 2) && (head[5] == 1 || head[5] == 2) &&
           head[6] == 1;
}

}  // namespace

bool IsProgramOrPicture(std::span<const std::uint8_t> head) {
    if (IsProgram(head)) {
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
    // A program, or text, is no sound whatever its name says (a program named
    // rename.ul is no mu-law, a Perl file named .al no A-law); SBG scripts are
    // text that plays.
    if (IsProgram(head)) {
        return false;
    }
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
    if (FixedTag(probe) || PatternAnywhere(probe) || HeaderlessStream(probe)) {
        return true;
    }
    if (AllZero(probe) || Text(probe) || DocumentOrArchive(probe)) {
        return false;
    }
    return Structured(probe);
}

}  // namespace kelvaron