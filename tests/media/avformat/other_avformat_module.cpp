// Stand-ins of the FFmpeg module that the loader must refuse: one whose table
// has another interface version (OTHER_MODULE_VERSION), one without the
// entry. The table's function must never be called.
#include <cstdlib>

#include "media/avformat/avformat_module_interface.h"

#ifdef OTHER_MODULE_VERSION
namespace {

int MustNotBeCalled(const KelvaronAvformatFile*, const char*, int64_t, int, int64_t*) {
    std::abort();
}

const KelvaronAvformatInterface kTable{OTHER_MODULE_VERSION, &MustNotBeCalled};

}  // namespace

extern "C" const KelvaronAvformatInterface* kelvaron_avformat_interface(void) { return &kTable; }
#else
extern "C" int kelvaron_avformat_something_else(void) { return 0; }
#endif
