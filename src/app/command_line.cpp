#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include "drops/uri_list.h"

#include "app/display_choice.h"

namespace kelvaron::app {
namespace {

void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Kelvaron: a calculator for durations, exact to a ten-thousandth of a "
                       "second.\nMedia files and folders dropped on its window, or given here, "
                       "are measured and added up.\nFiles given while a calculator runs are "
                       "handed to it.\nQt's own options (-platform, -style, ...) are taken as "
                       "well."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("Media files, folders or file: URLs, measured in this order as if they "
                       "had been dropped on the calculator. After --, an argument that starts "
                       "with - is a file too."),
        QStringLiteral("[FILE|FOLDER|URL...]"));
}

void Name() {
    QCoreApplication::setApplicationName(QStringLiteral("kelvaron"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARON_VERSION));
}

bool Asks(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            return false;  // the rest are files
        }
        if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all" ||
            arg == "--version" || arg == "-v") {
            return true;
        }
    }
    return false;
}

bool PlatformChosen(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform" || arg.starts_with("-platform=") ||
            arg.starts_with("--platform=")) {
            return true;
        }
    }
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

QString Translated(const char* text) {
    return QCoreApplication::translate("kelvaron::app::CommandLine", text);
}

// A URL scheme and its colon at the start: "file:", "http:", "smb:" ...
bool StartsWithScheme(std::string_view arg) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (arg.empty() || !letter(arg.front())) {
        return false;
    }
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const char c = arg[i];
        if (c == ':') {
            return i >= 2;  // one letter would be a drive, not a scheme
        }
        if (!letter(c) && !digit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

// The path as a file manager hands it: absolute, without "." parts and
// without a trailing "/". ".." stays: through a link it leads elsewhere than
// its text says.
std::filesystem::path Tidy(const std::filesystem::path& path) {
    std::filesystem::path tidy = path.root_path();
    for (const std::filesystem::path& part : path.relative_path()) {
        if (!part.empty() && part != ".") {
            tidy /= part;
        }
    }
    return tidy;
}

// The uri-list line of one file URL, or why it names no local file.
struct UrlLine {
    QByteArray line;
    QString refusal;
};

UrlLine LineOfUrl(const std::string& arg) {
    const QByteArray bytes(arg.data(), static_cast<qsizetype>(arg.size()));
    const bool control = std::any_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    const QUrl url = QUrl::fromEncoded(bytes, QUrl::TolerantMode);
    if (control || !url.isValid()) {
        return {{},
                Translated(QT_TRANSLATE_NOOP("kelvaron::app::CommandLine",
                                             "正しい URL ではありません。"))};
    }
    if (url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0 ||
        !url.isLocalFile()) {
        return {{},
                Translated(
                    QT_TRANSLATE_NOOP("kelvaron::app::CommandLine",
                                      "このコンピューターのファイルではないため、測れません。"))};
    }
    const QByteArray line = url.toEncoded();
    // Read back as a drop reads it, so that what is refused here is what a
    // drop would leave out (another host, no absolute path, a NUL).
    if (LocalPathsFromUriList(line).size() != 1) {
        return {{},
                Translated(
                    QT_TRANSLATE_NOOP("kelvaron::app::CommandLine",
                                      "このコンピューターのファイルではないため、測れません。"))};
    }
    return {line, {}};
}

}  // namespace

CommandLineFiles FilesOfArguments(const std::vector<std::string>& args,
                                  const std::filesystem::path& workingFolder) {
    CommandLineFiles files;
    for (const std::string& arg : args) {
        // An empty argument would name the working folder itself and walk all
        // of it: nobody drops that.
        if (arg.empty()) {
            files.refused.push_back(
                QStringLiteral("\"\": ") +
                Translated(QT_TRANSLATE_NOOP("kelvaron::app::CommandLine", "名前が空です。")));
            continue;
        }
        const std::filesystem::path given(arg);
        std::error_code error;
        const std::filesystem::path path =
            given.is_absolute() || workingFolder.empty() ? given : workingFolder / given;
        const bool exists = std::filesystem::exists(std::filesystem::symlink_status(path, error));
        QByteArray line;
        if (!exists && StartsWithScheme(arg)) {
            UrlLine url = LineOfUrl(arg);
            if (url.line.isEmpty()) {
                files.refused.push_back(QString::fromLocal8Bit(arg) + QStringLiteral(": ") +
                                        url.refusal);
                continue;
            }
            line = url.line;
        } else if (!path.is_absolute()) {
            files.refused.push_back(
                QString::fromLocal8Bit(arg) + QStringLiteral(": ") +
                Translated(QT_TRANSLATE_NOOP("kelvaron::app::CommandLine",
                                             "今の作業フォルダーがわからないため、測れません。")));
            continue;
        } else {
            const std::string bytes = Tidy(path).native();
            line = QByteArray("file://") +
                   QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))
                       .toPercentEncoding("/");
        }
        files.uriList += line + "\r\n";
    }
    return files;
}

std::optional<int> HandleEarlyCommandLine(int argc, char** argv) {
    if (Asks(argc, argv)) {
        // No display is needed to answer: a plain core application parses.
        const auto core = std::make_unique<QCoreApplication>(argc, argv);
        Name();
        QCommandLineParser parser;
        Describe(parser);
        parser.process(*core);  // prints the help or the version and exits 0
    }
    if (!PlatformChosen(argc, argv)) {
        // Unset, or set and unreachable (Qt would abort): one line and status 1.
        const PlatformChoice choice = ChoosePlatformFor(ProbedSessionDisplays());
        if (choice.platform.empty()) {
            std::fprintf(stderr, "%s\n", choice.problem.c_str());
            return kNoDisplay;
        }
    }
    return std::nullopt;
}

RemainingArguments CheckRemainingArguments(int argc, char** argv) {
    QCommandLineParser parser;
    Describe(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "kelvaron: %s\n\n%s", qPrintable(parser.errorText()),
                     qPrintable(parser.helpText()));
        return {kUsageError, {}, {}, false};
    }
    // The parser has checked the options; the files are taken from argv
    // itself, whose bytes are the names' (the parser's strings are decoded).
    std::vector<std::string> args;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (!options || arg == "-" || !arg.starts_with('-')) {
            args.emplace_back(arg);
        }
    }
    std::error_code error;
    const CommandLineFiles files = FilesOfArguments(args, std::filesystem::current_path(error));
    for (const QString& refusal : files.refused) {
        std::fprintf(stderr, "kelvaron: %s\n", qPrintable(refusal));
    }
    return {std::nullopt, files.uriList, files.refused, !args.empty() && files.uriList.isEmpty()};
}

}  // namespace kelvaron::app
