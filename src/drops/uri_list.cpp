#include "drops/uri_list.h"

#include <algorithm>

namespace kelvaron {
namespace {

// The path of one file URL (a trimmed line), empty when it names no local
// file. Works on views of the list: a selection of many files is parsed with
// one allocation a path.
std::string LocalPath(QByteArrayView line) {
    constexpr QByteArrayView scheme("file:");
    if (line.size() < scheme.size() ||
        line.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0) {
        return {};
    }
    line = line.sliced(scheme.size());
    if (line.startsWith("//")) {
        const qsizetype slash = line.indexOf('/', 2);
        const QByteArrayView host = line.sliced(2, (slash < 0 ? line.size() : slash) - 2);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) {
            return {};
        }
        line = slash < 0 ? QByteArrayView() : line.sliced(slash);
    }
    // "?" and "#" are encoded in a name, so a bare one starts a query or fragment.
    const auto mark =
        std::find_if(line.begin(), line.end(), [](char c) { return c == '?' || c == '#'; });
    line = line.first(mark - line.begin());
    if (!line.startsWith('/')) {
        return {};
    }
    std::string path;
    if (line.contains('%')) {
        const QByteArray decoded =
            QByteArray::fromRawData(line.data(), line.size()).percentDecoded();
        path.assign(decoded.constData(), static_cast<std::size_t>(decoded.size()));
    } else {
        path.assign(line.data(), static_cast<std::size_t>(line.size()));
    }
    // A NUL cannot be part of a path; a URL holding one names no file.
    return path.find('\0') == std::string::npos ? path : std::string();
}

}  // namespace

QStringList UriListFormats() {
    return {QStringLiteral("text/uri-list"), QStringLiteral("application/x-kde4-urilist")};
}

std::vector<std::string> LocalPathsFromUriList(const QByteArray& uriList) {
    std::vector<std::string> paths;
    const QByteArrayView list(uriList);
    for (qsizetype start = 0; start < list.size();) {
        qsizetype end = list.indexOf('\n', start);
        if (end < 0) {
            end = list.size();
        }
        // CR LF or LF; trimming takes the CR with the other white space.
        const QByteArrayView line = list.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (std::string path = LocalPath(line); !path.empty()) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

}  // namespace kelvaron
