#include "probe/folder_types.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace kelvaron {

bool FolderTypes::Read(int folder, std::size_t limit) {
    types_.clear();
    // readdir rather than std::filesystem's iterator: it hands over d_type
    // without a look at each entry, which is the point of the listing.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool whole = true;
    while (const dirent* item = ::readdir(dir)) {
        if (types_.size() == limit) {
            whole = false;
            break;
        }
        types_.emplace(item->d_name, item->d_type);
    }
    ::closedir(dir);
    if (!whole) {
        types_.clear();
    }
    return whole;
}

unsigned char FolderTypes::TypeOf(std::string_view name) const {
    const auto found = types_.find(name);
    if (found == types_.end()) {
        return DT_UNKNOWN;
    }
    return found->second;
}

}  // namespace kelvaron
