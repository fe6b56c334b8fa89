/*
 * Turns the running program's own location into a version-checked function table.
 * FindAvformatInterface derives the module's path and hands it to OpenAvformatModule, which checks
 * the file, loads it, looks up its entry function and compares versions. The first step to fail
 * ends the chain with a null table and a one-line reason; success leaves the reason empty.
 */
#include "media/avformat/avformat_module_file.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvaron {
namespace {

std::string Failure(const std::filesystem::path& file, const std::string& why) {
    return "cannot load " + file.string() + ": " + why;
}

}  // namespace

std::filesystem::path AvformatModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) {
        return {};
    }
    // Dots are folded in the text alone, without touching the disk: /opt/k/bin joined with ../lib
    // becomes /opt/k/lib.
    return (program.parent_path() / KELVARON_AVFORMAT_MODULE_DIR / KELVARON_AVFORMAT_MODULE_NAME)
        .lexically_normal();
}

AvformatInterfaceFound OpenAvformatModule(const std::filesystem::path& file) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file passes the check below.
    if (::stat(file.c_str(), &status) != 0) {
        return {nullptr, Failure(file, std::generic_category().message(errno))};
    }
    if (!S_ISREG(status.st_mode)) {
        return {nullptr, Failure(file, "not a regular file")};
    }
    // Every symbol now: a module built against other FFmpeg libraries fails
    // here, not in the middle of a measurement.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        std::string_view why = error != nullptr ? error : "dlopen failed";
        // dlerror names the file itself, "<file>: why", and Failure does too.
        if (const std::string prefix = file.string() + ": "; why.starts_with(prefix)) {
            why.remove_prefix(prefix.size());
        }
        // why still points into dlerror's own buffer, so it is copied before another dl call can
        // overwrite it.
        return {nullptr, Failure(file, std::string(why))};
    }
    const auto entry =
        reinterpret_cast<KelvaronAvformatEntry>(::dlsym(handle, KELVARON_AVFORMAT_ENTRY));
    if (entry == nullptr) {
        ::dlclose(handle);
        return {nullptr, Failure(file, "no " KELVARON_AVFORMAT_ENTRY " in it")};
    }
    const KelvaronAvformatInterface* table = entry();
    if (table == nullptr || table->version != KELVARON_AVFORMAT_INTERFACE_VERSION) {
        // The table lies in the module's memory, so its version is turned into text before dlclose
        // can unmap it.
        const std::string version = table == nullptr ? "none" : std::to_string(table->version);
        ::dlclose(handle);
        return {nullptr, Failure(file, "interface version " + version + ", not " +
                                           std::to_string(KELVARON_AVFORMAT_INTERFACE_VERSION))};
    }
    // The handle stays open on success: the table and the function it points to live in the module
    // and must remain mapped.
    return {table, {}};
}

AvformatInterfaceFound FindAvformatInterface() {
    const std::filesystem::path file = AvformatModulePath();
    if (file.empty()) {
        return {nullptr, "cannot load the FFmpeg module: /proc/self/exe cannot be read"};
    }
    return OpenAvformatModule(file);
}

}  // namespace kelvaron
