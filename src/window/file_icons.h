// Small icons of file types for the history rows.
//
// In: a file's path (raw bytes). Out: the index of its type's icon in a table
// that only grows, and the icon at an index. The type comes from the file's
// name through Qt's MIME database (no disk access), the icon from the
// desktop's icon theme; each type is looked up once, so a row costs a hash
// lookup however many rows share its type.
#pragma once

#include <QIcon>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvaron::window {

// Without a desktop session Qt names only the "hicolor" theme, which holds no
// icons of file types: then the first installed theme of a few common ones is
// used. A theme the desktop chose is kept.
void EnsureFileTypeIconTheme();

class FileIcons {
public:
    // The icon of path's file type; a generic file icon where the theme has
    // none for the type.
    int IndexFor(std::string_view path);
    const QIcon& Icon(int index) const;

private:
    std::unordered_map<std::string, int> bySuffix_;
    std::vector<QIcon> icons_;
};

}  // namespace kelvaron::window
