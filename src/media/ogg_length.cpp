#include "media/ogg_length.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "media/file_window.h"
#include "media/media_headers.h"

namespace kelvaron {
namespace {

constexpr std::size_t kPageHeader = 27;
// The largest page: its header, 255 lacing values and 255 segments of 255.
constexpr std::int64_t kMaxPage = kPageHeader + 255 + 255 * 255;
// Header packets are a few kilobytes (a Vorbis setup header with its
// codebooks); a larger one is not believed.
constexpr std::size_t kMaxHeaderPacket = 256 * 1024;
// Pages read from the start before the first audio page must have come.
constexpr int kMaxHeadPages = 64;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::int64_t Le64(const std::uint8_t* p) {
    return static_cast<std::int64_t>(std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32);
}
bool Starts(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

struct Page {
    std::uint8_t flags = 0;  // 1: continues a packet, 2: first page, 4: last page
    std::int64_t granule = -1;
    std::uint32_t serial = 0;
    std::int64_t bytes = 0;  // header and body
    std::vector<std::uint8_t> lacing;
};

// The page header at the start of bytes, when the page fits in room bytes.
std::optional<Page> ReadPage(std::span<const std::uint8_t> bytes, std::int64_t room) {
    if (bytes.size() < kPageHeader || !Starts(bytes, "OggS") || bytes[4] != 0) {
        return std::nullopt;
    }
    const std::size_t segments = bytes[26];
    if (bytes.size() < kPageHeader + segments) {
        return std::nullopt;
    }
    Page page;
    page.flags = bytes[5];
    page.granule = Le64(&bytes[6]);
    page.serial = Le32(&bytes[14]);
    const auto lacing = bytes.subspan(kPageHeader, segments);
    page.lacing.assign(lacing.begin(), lacing.end());
    page.bytes = static_cast<std::int64_t>(kPageHeader + segments);
    for (const std::uint8_t value : page.lacing) {
        page.bytes += value;
    }
    if (page.bytes > room) {
        return std::nullopt;
    }
    return page;
}

enum class Codec { kVorbis, kOpus, kFlac };

// What the headers tell of the stream, and the samples of its audio packets.
class StreamHeaders {
public:
    // Reads the identification header, the first packet; false for a stream
    // of another codec or a damaged header.
    bool Identify(std::span<const std::uint8_t> p) {
        if (Starts(p, "\x01vorbis") && p.size() >= 30) {
            codec_ = Codec::kVorbis;
            rate_ = Le32(&p[12]);
            shortBlock_ = std::int64_t{1} << (p[28] & 0x0F);
            longBlock_ = std::int64_t{1} << (p[28] >> 4);
            headers_ = 3;
            return Le32(&p[7]) == 0 && shortBlock_ >= 64 && shortBlock_ <= longBlock_ &&
                   longBlock_ <= 8192;
        }
        if (Starts(p, "OpusHead") && p.size() >= 19) {
            codec_ = Codec::kOpus;
            rate_ = 48000;
            preSkip_ = std::int64_t{p[10]} | std::int64_t{p[11]} << 8;
            headers_ = 2;
            return (p[8] >> 4) == 0;  // major version 0
        }
        // The FLAC mapping: 0x7F "FLAC", version, the count of header packets
        // that follow, then "fLaC" and the STREAMINFO block.
        if (Starts(p,
                   "\x7F"
                   "FLAC") &&
            p.size() >= 13 + 4 + 34 && std::memcmp(&p[9], "fLaC", 4) == 0 && (p[13] & 0x7F) == 0) {
            codec_ = Codec::kFlac;
            const std::uint8_t* info = &p[17];
            rate_ = std::int64_t{info[10]} << 12 | std::int64_t{info[11]} << 4 | info[12] >> 4;
            const std::int64_t more = std::int64_t{p[7]} << 8 | p[8];
            headers_ = 1 + more;
            return p[5] == 1 && more > 0;
        }
        return false;
    }

    // Header packets of the stream, the identification header included.
    std::int64_t HeaderCount() const noexcept { return headers_; }
    std::int64_t Rate() const noexcept { return rate_; }
    std::int64_t PreSkip() const noexcept { return preSkip_; }

    // Reads a later header packet (index 1 and on); false when it is not
    // one. The Vorbis setup header's modes say which packets are long blocks.
    bool ReadHeader(std::int64_t index, std::span<const std::uint8_t> p) {
        switch (codec_) {
            case Codec::kVorbis:
                if (index == 1) {
                    return Starts(p, "\x03vorbis");
                }
                return Starts(p, "\x05vorbis") && ReadVorbisModes(p);
            case Codec::kOpus:
                return Starts(p, "OpusTags");
            case Codec::kFlac:
                return !p.empty() && p[0] != 0xFF;
        }
        return false;
    }

    // The samples an audio packet adds; nothing when they cannot be told.
    std::optional<std::int64_t> PacketSamples(std::span<const std::uint8_t> p) {
        if (p.empty()) {
            return std::nullopt;
        }
        switch (codec_) {
            case Codec::kVorbis:
                return VorbisSamples(p[0]);
            case Codec::kOpus:
                return OpusSamples(p);
            case Codec::kFlac:
                return FlacSamples(p);
        }
        return std::nullopt;
    }

private:
    // The setup header ends with the modes, each a block flag, 16 zero bits
    // of window type, 16 of transform type and 8 of mapping, then a framing
    // bit; before them, six bits of the mode count less one. Their start is
    // not known without decoding the codebooks, so they are read from the
    // end back: the largest count of modes whose fields fit and that the
    // count field before them states. (A smaller count often fits too: the
    // last bits of a mode's mapping number read as a count of one.)
    bool ReadVorbisModes(std::span<const std::uint8_t> p) {
        std::size_t last = p.size();
        while (last > 7 && p[last - 1] == 0) {
            --last;
        }
        if (last <= 7) {
            return false;
        }
        const auto bit = [&](std::int64_t i) {
            return (p[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1;
        };
        const auto bits = [&](std::int64_t at, int n) {
            std::int64_t value = 0;
            for (int j = 0; j < n; ++j) {
                value |= std::int64_t{bit(at + j)} << j;
            }
            return value;
        };
        int highest = 7;
        while (((p[last - 1] >> highest) & 1) == 0) {
            --highest;
        }
        const std::int64_t framing = static_cast<std::int64_t>(last - 1) * 8 + highest;
        const std::int64_t floor = 7 * 8;  // the packet type and "vorbis"
        bool found = false;
        for (std::int64_t m = 1; m <= 64 && framing - 41 * m - 6 >= floor; ++m) {
            const std::int64_t start = framing - 41 * m;
            if (bits(start + 1, 16) != 0 || bits(start + 17, 16) != 0) {
                break;
            }
            if (bits(start - 6, 6) == m - 1) {
                found = true;
                longModes_.clear();
                for (std::int64_t j = 0; j < m; ++j) {
                    longModes_.push_back(bit(start + 41 * j) != 0);
                }
            }
        }
        return found;
    }

    // A Vorbis audio packet: type bit 0, then the mode number. Each packet
    // after the first adds a quarter of its block and of the one before.
    std::optional<std::int64_t> VorbisSamples(std::uint8_t first) {
        if ((first & 1) != 0 || longModes_.empty()) {
            return std::nullopt;
        }
        int width = 0;
        while ((std::size_t{1} << width) < longModes_.size()) {
            ++width;
        }
        const std::size_t mode = (first >> 1) & ((1u << width) - 1);
        if (mode >= longModes_.size()) {
            return std::nullopt;
        }
        const std::int64_t block = longModes_[mode] ? longBlock_ : shortBlock_;
        const std::int64_t samples = previousBlock_ == 0 ? 0 : (previousBlock_ + block) / 4;
        previousBlock_ = block;
        return samples;
    }

    // An Opus packet: its table-of-contents byte gives the frame duration and
    // the number of frames (RFC 6716, 3.1).
    static std::optional<std::int64_t> OpusSamples(std::span<const std::uint8_t> p) {
        const unsigned config = p[0] >> 3u;
        std::int64_t frame = 0;
        if (config < 12) {
            frame = std::array<std::int64_t, 4>{480, 960, 1920, 2880}[config % 4];
        } else if (config < 16) {
            frame = config % 2 == 0 ? 480 : 960;
        } else {
            frame = std::array<std::int64_t, 4>{120, 240, 480, 960}[config % 4];
        }
        const unsigned code = p[0] & 3u;
        if (code == 0) {
            return frame;
        }
        if (code < 3) {
            return 2 * frame;
        }
        if (p.size() < 2) {
            return std::nullopt;
        }
        return frame * (p[1] & 0x3F);
    }

    // A FLAC frame: its header's block size code, or the size after the
    // coded frame number.
    static std::optional<std::int64_t> FlacSamples(std::span<const std::uint8_t> p) {
        if (p.size() < 5 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) {
            return std::nullopt;
        }
        const int code = p[2] >> 4;
        if (code == 1) {
            return 192;
        }
        if (code >= 2 && code <= 5) {
            return std::int64_t{576} << (code - 2);
        }
        if (code >= 8) {
            return std::int64_t{256} << (code - 8);
        }
        if (code == 0) {
            return std::nullopt;
        }
        std::size_t length = 0;
        while (length < 8 && ((p[4] << length) & 0x80) != 0) {
            ++length;
        }
        if (length == 1 || length > 7) {
            return std::nullopt;
        }
        const std::size_t at = 4 + std::max<std::size_t>(length, 1);
        if (p.size() < at + (code == 7 ? 2 : 1)) {
            return std::nullopt;
        }
        return (code == 6 ? std::int64_t{p[at]} : std::int64_t{p[at]} << 8 | p[at + 1]) + 1;
    }

    Codec codec_ = Codec::kVorbis;
    std::int64_t rate_ = 0;
    std::int64_t preSkip_ = 0;
    std::int64_t headers_ = 0;
    std::int64_t shortBlock_ = 0;
    std::int64_t longBlock_ = 0;
    std::int64_t previousBlock_ = 0;
    std::vector<bool> longModes_;
};

// The serial, headers and first audio page of the file's one stream. The
// stream starts at zero when the packets of its first audio page hold at
// least as many samples as the page's granule position says have passed:
// a later start (a stream cut from a longer one) is left to libavformat.
struct Head {
    std::uint32_t serial = 0;
    StreamHeaders headers;
};

std::optional<Head> ReadHead(FileWindow& window) {
    Head head;
    std::int64_t at = 0;
    std::int64_t packets = 0;
    std::vector<std::uint8_t> packet;
    for (int pages = 0; pages < kMaxHeadPages; ++pages) {
        const auto bytes = window.At(
            at, static_cast<std::size_t>(std::min<std::int64_t>(kMaxPage, window.Size() - at)));
        const auto page = ReadPage(bytes, window.Size() - at);
        if (!page) {
            return std::nullopt;
        }
        const bool first = pages == 0;
        // One stream alone: one first page, no page of another serial.
        if (first != ((page->flags & 2) != 0) || (!first && page->serial != head.serial)) {
            return std::nullopt;
        }
        head.serial = page->serial;
        const bool audio = packets >= head.headers.HeaderCount() && !first;
        if (audio && ((page->flags & 1) != 0 || page->granule < 0)) {
            return std::nullopt;
        }
        std::size_t body = kPageHeader + page->lacing.size();
        std::int64_t samples = 0;
        for (const std::uint8_t value : page->lacing) {
            packet.insert(packet.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body),
                          bytes.begin() + static_cast<std::ptrdiff_t>(body + value));
            body += value;
            if (packet.size() > kMaxHeaderPacket) {
                return std::nullopt;
            }
            if (value == 255) {
                continue;
            }
            if (packets == 0) {
                if (!head.headers.Identify(packet)) {
                    return std::nullopt;
                }
            } else if (packets < head.headers.HeaderCount()) {
                if (!head.headers.ReadHeader(packets, packet)) {
                    return std::nullopt;
                }
            } else if (audio) {
                const auto added = head.headers.PacketSamples(packet);
                if (!added) {
                    return std::nullopt;
                }
                samples += *added;
            } else {
                return std::nullopt;  // audio begun on a page of headers
            }
            ++packets;
            packet.clear();
        }
        if (audio) {
            if (!packet.empty() || page->granule > samples) {
                return std::nullopt;
            }
            return head;
        }
        at += page->bytes;
    }
    return std::nullopt;
}

// The granule position of the stream's last page that ends a packet, read
// from the end of the file; nothing when a page of another stream comes
// after it (a chained file) or none is found within the largest page's reach.
std::optional<std::int64_t> LastGranule(const MediaFile& file, FileWindow& window,
                                        std::uint32_t serial) {
    const std::int64_t from = std::max<std::int64_t>(0, file.Size() - 2 * kMaxPage);
    const auto count = static_cast<std::size_t>(file.Size() - from);
    // A file that fits in one window is most often held whole already, from
    // reading the head: no second read of it.
    std::vector<std::uint8_t> tail;
    std::span<const std::uint8_t> bytes;
    if (count <= FileWindow::kChunk) {
        bytes = window.At(from, count);
    } else {
        tail = file.Bytes(from, count);
        bytes = tail;
    }
    std::optional<std::int64_t> granule;
    for (std::size_t at = 0; at + kPageHeader <= bytes.size(); ++at) {
        if (bytes[at] != 'O') {
            continue;
        }
        const auto page = ReadPage(bytes.subspan(at), static_cast<std::int64_t>(bytes.size() - at));
        if (!page) {
            continue;
        }
        if (page->serial != serial) {
            return std::nullopt;
        }
        if (page->granule >= 0) {
            granule = page->granule;
        }
        at += static_cast<std::size_t>(page->bytes) - 1;
    }
    return granule;
}

}  // namespace

std::optional<std::int64_t> OggLengthMilliseconds(const MediaFile& file,
                                                  std::chrono::steady_clock::time_point deadline) {
    FileWindow window(file, deadline);
    const auto head = ReadHead(window);
    if (!head || head->headers.Rate() < kMinSampleRate) {
        return std::nullopt;
    }
    const auto last = LastGranule(file, window, head->serial);
    if (!last || *last < head->headers.PreSkip()) {
        return std::nullopt;
    }
    const std::int64_t ms =
        RoundedMilliseconds(*last - head->headers.PreSkip(), head->headers.Rate());
    // No real stream holds fewer than 16 bytes a second.
    __extension__ typedef __int128 Wide;
    if (Wide{ms} * 16 > Wide{file.Size()} * 1000) {
        return std::nullopt;
    }
    return ms;
}

}  // namespace kelvaron
