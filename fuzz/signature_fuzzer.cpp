// The check that keeps the FFmpeg module unloaded, against libavformat
// itself: a file it refuses must not measure through libavformat either
// (programs and pictures aside, refused whatever follows their header). The
// first byte of the input picks the file's name (none, or one of the names
// whose bytes the check reads).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/avformat/media_avformat.h"
#include "media/media_file.h"
#include "media/signature/media_signature.h"
#include "memory_bound.h"
#include "memory_file.h"

namespace {

constexpr std::array<const char*, 6> kNames{"input",     "input.mp4", "input.ogg",
                                            "input.bin", "input.mp3", "input.m4a"};

// Links of those names to the fuzzer's file in memory.
const std::filesystem::path& Names() {
    static const std::filesystem::path dir = [] {
        char pattern[] = "/tmp/kelvaron-fuzz-names-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        const std::filesystem::path target = kelvaron::fuzzing::TheFile().Link(0);
        for (const char* name : kNames) {
            std::filesystem::create_symlink(target, std::filesystem::path(pattern) / name);
        }
        return std::filesystem::path(pattern);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    if (size == 0) {
        return 0;
    }
    kelvaron::fuzzing::TheFile().Hold(data + 1, size - 1);
    const std::filesystem::path path = Names() / kNames[data[0] % kNames.size()];
    auto file = kelvaron::MediaFile::OpenRegular(path);
    if (!file) {
        std::abort();
    }
    const auto head = file->Bytes(0, kelvaron::kSignatureHeadBytes);
    if (kelvaron::MayBeMedia(head, path.native(), file->Size()) ||
        kelvaron::IsProgramOrPicture(head) ||
        kelvaron::IsPatterned(
            std::span(head).first(std::min(head.size(), kelvaron::kProbeHeadBytes)))) {
        return 0;
    }
    file->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    const auto ms = kelvaron::LinkedAvformatLengthMilliseconds(*file, path, nullptr);
    if (ms && *ms > 0) {
        std::abort();  // refused, but libavformat measures it
    }
    return 0;
}
