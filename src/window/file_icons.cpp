#include "window/file_icons.h"

#include <QApplication>
#include <QDir>
#include <QMimeDatabase>
#include <QStyle>

#include "history/history_list.h"

namespace kelvaron::window {
namespace {

bool ThemeInstalled(const QString& name) {
    const QStringList paths = QIcon::themeSearchPaths();
    for (const QString& path : paths) {
        if (QFileInfo::exists(path + u'/' + name + QStringLiteral("/index.theme"))) {
            return true;
        }
    }
    return false;
}

// The key of a name's type: the text after its last ".", or the whole name
// when it has none. MIME globs of media files are suffixes, so all files with
// one suffix share a type.
std::string SuffixKey(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return "/" + std::string(name);  // "/" cannot occur in a name
    }
    return std::string(name.substr(dot + 1));
}

}  // namespace

void EnsureFileTypeIconTheme() {
    const QString current = QIcon::themeName();
    if (!current.isEmpty() && current != u"hicolor") {
        return;
    }
    for (const char* name : {"Adwaita", "breeze", "Papirus", "gnome", "oxygen", "Tango"}) {
        if (const QString theme = QString::fromLatin1(name); ThemeInstalled(theme)) {
            QIcon::setThemeName(theme);
            return;
        }
    }
}

int FileIcons::IndexFor(std::string_view path) {
    const std::string_view name = FileNameOf(path);
    std::string key = SuffixKey(name);
    if (const auto found = bySuffix_.find(key); found != bySuffix_.end()) {
        return found->second;
    }
    // Looked up under a name made of the key alone, so the type does not
    // depend on which file of the suffix came first.
    const QString lookup = key.front() == '/'
                               ? QFile::decodeName(key.substr(1).c_str())
                               : QStringLiteral("x.") + QFile::decodeName(key.c_str());
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(lookup, QMimeDatabase::MatchExtension);
    const QIcon generic = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    QIcon icon =
        QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), generic));
    const int index = static_cast<int>(icons_.size());
    icons_.push_back(std::move(icon));
    bySuffix_.emplace(std::move(key), index);
    return index;
}

const QIcon& FileIcons::Icon(int index) const {
    static const QIcon none;
    return index >= 0 && static_cast<std::size_t>(index) < icons_.size()
               ? icons_[static_cast<std::size_t>(index)]
               : none;
}

}  // namespace kelvaron::window
