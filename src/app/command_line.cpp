#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/display_choice.h"

namespace kelvaron::app {
namespace {

void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Kelvaron: a calculator for durations, exact to a ten-thousandth of a "
                       "second.\nMedia files and folders dropped on its window are measured and "
                       "added up.\nQt's own options (-platform, -style, ...) are taken as well."));
    parser.addHelpOption();
    parser.addVersionOption();
}

void Name() {
    QCoreApplication::setApplicationName(QStringLiteral("kelvaron"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARON_VERSION));
}

bool Asks(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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

}  // namespace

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

std::optional<int> CheckRemainingArguments() {
    QCommandLineParser parser;
    Describe(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "kelvaron: %s\n\n%s", qPrintable(parser.errorText()),
                     qPrintable(parser.helpText()));
        return kUsageError;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "kelvaron: unexpected argument '%s'\n\n%s",
                     qPrintable(parser.positionalArguments().front()),
                     qPrintable(parser.helpText()));
        return kUsageError;
    }
    return std::nullopt;
}

}  // namespace kelvaron::app
