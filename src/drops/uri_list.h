// The local paths of dropped data, byte for byte.
//
// In: the text of a text/uri-list (as Linux file managers send it: one URL a
// line, CR LF or LF, "#" comments, names percent-encoded byte by byte). Out:
// the local file paths in their order, with the bytes the file system uses,
// valid UTF-8 or not. Qt's QUrl route replaces bytes that are not UTF-8 (the
// file then cannot be opened), so the lines are decoded here.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <string>
#include <vector>

namespace kelvaron {

// The MIME types that carry a list of URLs, in the order they are tried.
QStringList UriListFormats();

// Only file URLs with an empty host or "localhost" count (file:///p,
// file://localhost/p, file:/p); a query or fragment is cut off. Other schemes
// and hosts (http:, smb:, file://otherhost/) are left out.
std::vector<std::string> LocalPathsFromUriList(const QByteArray& uriList);

}  // namespace kelvaron
