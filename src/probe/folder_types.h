// The types a folder's listing gives its entries, for a selection of many
// files in one folder: one read of the folder in place of a look at each
// file, which was most of the work of the one thread that finds the paths
// (and the workers wait for it on all cores).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvaron {

class FolderTypes {
public:
    // Reads the entries of the folder that folder (a descriptor, O_PATH
    // will do) names. False, with nothing kept, when it cannot be read or
    // holds more than limit entries: a listing is worth reading only in
    // proportion to the names that will be looked up in it.
    bool Read(int folder, std::size_t limit);
    // The listed d_type of name (DT_REG, DT_DIR, ...); DT_UNKNOWN when it
    // was not listed.
    unsigned char TypeOf(std::string_view name) const;
    void Clear() { types_.clear(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, unsigned char, Hash, std::equal_to<>> types_;
};

}  // namespace kelvaron
