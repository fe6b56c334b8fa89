#include "media/formats/cda/cda_length.h"

#include <cstring>
#include <string>

#include "media/bytes.h"

namespace kelvaron {
namespace {

constexpr std::int64_t kSectorsPerSecond = 75;
// No disc holds more: the Red Book's 74 minutes, and discs made to hold up to
// 99.
constexpr std::int64_t kMaxSectors = 100 * 60 * kSectorsPerSecond;

}  // namespace

bool HasCdaExtension(const std::filesystem::path& path) {
    const std::string ext = path.extension().native();
    return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'c' && (ext[2] | 0x20) == 'd' &&
           (ext[3] | 0x20) == 'a';
}

std::optional<std::int64_t> CdaLengthMilliseconds(std::span<const std::uint8_t> bytes) {
    // RIFF <size> CDDA "fmt " <24> version track serial first-sector sectors ...
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "CDDA", 4) != 0 ||
        std::memcmp(bytes.data() + 12, "fmt ", 4) != 0 || Le32(bytes.data() + 16) < 24) {
        return std::nullopt;
    }
    const std::int64_t sectors = Le32(bytes.data() + 32);
    // The length again as frame, second and minute: a damaged count (any 32
    // bits would be taken) shows as a disagreement.
    const std::uint8_t* msf = bytes.data() + 40;
    if (sectors > kMaxSectors || msf[0] >= kSectorsPerSecond || msf[1] >= 60 ||
        (std::int64_t{msf[2]} * 60 + msf[1]) * kSectorsPerSecond + msf[0] != sectors) {
        return std::nullopt;
    }
    return (sectors * 2000 + kSectorsPerSecond) / (2 * kSectorsPerSecond);
}

}  // namespace kelvaron
