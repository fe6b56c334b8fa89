// The probe's memory bound, checked for each input: no input may make the
// target hold more than 64 MiB of heap above what was live when it began.
// The sanitizer's allocation hooks count the live bytes (libFuzzer's own
// RSS limit also counts its corpus and the allocator's caches, which grow
// over a long run).
#pragma once

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kelvaron::fuzzing {

inline constexpr std::int64_t kHeapBound = std::int64_t{64} << 20;

class HeapBound {
public:
    HeapBound() {
        static const bool installed = [] {
            __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
            return true;
        }();
        (void)installed;
        start_ = Live().load();
        Peak().store(start_);
    }
    // Aborts when the input held more than kHeapBound above the start.
    ~HeapBound() {
        const std::int64_t above = Peak().load() - start_;
        if (above > kHeapBound) {
            std::fprintf(stderr, "heap bound: %lld bytes above the start\n",
                         static_cast<long long>(above));
            std::abort();
        }
    }
    HeapBound(const HeapBound&) = delete;
    HeapBound& operator=(const HeapBound&) = delete;

private:
    static std::atomic<std::int64_t>& Live() {
        static std::atomic<std::int64_t> live{0};
        return live;
    }
    static std::atomic<std::int64_t>& Peak() {
        static std::atomic<std::int64_t> peak{0};
        return peak;
    }
    static void OnMalloc(const volatile void*, std::size_t size) {
        const std::int64_t now = Live() += static_cast<std::int64_t>(size);
        std::int64_t peak = Peak().load();
        while (now > peak && !Peak().compare_exchange_weak(peak, now)) {
        }
    }
    static void OnFree(const volatile void* pointer) {
        Live() -= static_cast<std::int64_t>(
            __sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
    }

    std::int64_t start_ = 0;
};

}  // namespace kelvaron::fuzzing
