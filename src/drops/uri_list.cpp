#include "drops/uri_list.h"

namespace kelvaron {
namespace {

// The path of one file URL, empty when the line is no local file.
QByteArray LocalPath(QByteArray line) {
    static const QByteArray scheme = "file:";
    if (!line.toLower().startsWith(scheme)) {
        return {};
    }
    line.remove(0, scheme.size());
    if (line.startsWith("//")) {
        const qsizetype slash = line.indexOf('/', 2);
        const QByteArray host = line.mid(2, slash < 0 ? -1 : slash - 2);
        if (!host.isEmpty() && host.toLower() != "localhost") {
            return {};
        }
        line = slash < 0 ? QByteArray() : line.mid(slash);
    }
    // "?" and "#" are encoded in a name, so a bare one starts a query or fragment.
    for (const char mark : {'?', '#'}) {
        if (const qsizetype at = line.indexOf(mark); at >= 0) {
            line.truncate(at);
        }
    }
    if (!line.startsWith('/')) {
        return {};
    }
    const QByteArray path = QByteArray::fromPercentEncoding(line);
    // A NUL cannot be part of a path; a URL holding one names no file.
    return path.contains('\0') ? QByteArray() : path;
}

}  // namespace

QStringList UriListFormats() {
    return {QStringLiteral("text/uri-list"), QStringLiteral("application/x-kde4-urilist")};
}

std::vector<std::string> LocalPathsFromUriList(const QByteArray& uriList) {
    std::vector<std::string> paths;
    for (QByteArray line : uriList.split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (const QByteArray path = LocalPath(line); !path.isEmpty()) {
            paths.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
        }
    }
    return paths;
}

}  // namespace kelvaron
