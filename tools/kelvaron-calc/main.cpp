// kelvaron-calc: drives one CalculatorCore from standard input.
//
// In: one command per line ("EnterDigit 5", "KeyDown 80 2", ...). Out: one
// tab-separated state line per command on standard output. An unknown or
// malformed line is named on standard error and ends the program with status 2.
// --help and --version answer at once, without reading standard input; any
// other argument is a usage error (status 2).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/calculator_core.h"
#include "calculator/commands.h"
#include "calculator/key_tables.h"

namespace {

using kelvaron::CalculatorCore;
using kelvaron::ControlId;

constexpr int kBadLine = 2;
constexpr int kBadArguments = 2;
constexpr int kWriteFailed = 1;

constexpr char kUsage[] =
    "usage: kelvaron-calc\n"
    "       kelvaron-calc --help | --version\n"
    "Drives the Kelvaron calculator engine from standard input: one command per\n"
    "line (EnterDigit 5, PressOperator 1, KeyPress 61, KeyUp, ...), and for each\n"
    "one line of the calculator's state on standard output (tab-separated\n"
    "fields: display, indicator, acc, operand, memory, mode, new, evaluated,\n"
    "focus). The commands are listed in kelvaron-calc(1).\n"
    "  -h, --help  print this usage and exit\n"
    "  --version   print the program's version and exit\n";

// The arguments: nullopt to go on reading commands, else the exit status
// (the help or the version printed, or a usage error).
std::optional<int> HandleArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--version") {
            std::fputs(arg == "--version" ? "kelvaron-calc " KELVARON_VERSION "\n" : kUsage,
                       stdout);
            if (std::fflush(stdout) != 0) {
                std::fputs("kelvaron-calc: cannot write the output\n", stderr);
                return kWriteFailed;
            }
            return EXIT_SUCCESS;
        }
    }
    if (argc > 1) {
        const std::string_view arg = argv[1];
        std::fprintf(
            stderr, "kelvaron-calc: %s '%s'\n%s",
            arg.size() > 1 && arg.front() == '-' ? "unknown option" : "unexpected argument",
            argv[1], kUsage);
        return kBadArguments;
    }
    return std::nullopt;
}

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        const std::size_t end = line.find_first_of(" \t", i);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        words.push_back(line.substr(i, stop - i));
        i = stop;
    }
    return words;
}

std::optional<int> ParseInt(std::string_view word) {
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

std::string SecondsText(const kelvaron::Duration& d) {
    try {
        return kelvaron::ToFixedText(kelvaron::DurationToSeconds(d));
    } catch (const kelvaron::ArithmeticError&) {
        return "overflow";
    }
}

std::string StateLine(const CalculatorCore& core, ControlId focus) {
    std::string line;
    line += "display=" + core.DisplayText();
    line += "\tindicator=" + core.MemoryIndicator();
    line += "\tacc=" + SecondsText(core.Accumulator());
    line += "\toperand=" + SecondsText(core.Operand());
    line += "\tmemory=" + SecondsText(core.Memory());
    line += "\tmode=" + std::to_string(core.Mode());
    line += std::string("\tnew=") + (core.NewEntry() ? "1" : "0");
    line += std::string("\tevaluated=") + (core.Evaluated() ? "1" : "0");
    line += "\tfocus=" + kelvaron::ControlIdText(focus);
    return line;
}

// Runs one command line; the focus it moved, or nullopt for a bad line.
std::optional<ControlId> Run(CalculatorCore& core, std::string_view line) {
    const std::vector<std::string_view> words = SplitWords(line);
    if (words.empty()) {
        return std::nullopt;
    }
    const std::string_view name = words.front();
    std::vector<int> args;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::optional<int> value = ParseInt(words[i]);
        if (!value) {
            return std::nullopt;
        }
        args.push_back(*value);
    }
    const auto takes = [&](std::size_t count) { return args.size() == count; };

    if (const kelvaron::EngineCommand* command = kelvaron::FindEngineCommand(name)) {
        if (!takes(command->indexed ? 1 : 0)) {
            return std::nullopt;
        }
        kelvaron::RunControl(core, {command->control, command->indexed ? args[0] : -1});
    } else if (name == "CtrlDown" && takes(1) && (args[0] == 0 || args[0] == 1)) {
        core.SetCtrlDown(args[0] == 1);
    } else if (name == "ChooseFormat" && takes(1) && args[0] >= 0 && args[0] <= 2) {
        core.ChooseFormat(static_cast<kelvaron::DisplayFormat>(args[0]));
    } else if (name == "KeyDown" && takes(2)) {
        return kelvaron::KeyDown(core, args[0], args[1]);
    } else if (name == "KeyPress" && takes(1)) {
        return kelvaron::KeyPress(core, args[0]);
    } else if (name == "KeyUp" && takes(0)) {
        return kelvaron::KeyUp(core);
    } else {
        return std::nullopt;
    }
    return ControlId{};
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = HandleArguments(argc, argv)) {
        return *status;
    }
    std::ios::sync_with_stdio(false);
    kelvaron::StoredFormatChoice formats;
    CalculatorCore core(formats);

    std::string line;
    long number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        // A script written with CR LF line ends reads the same.
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        const std::optional<ControlId> focus = Run(core, line);
        if (!focus) {
            std::cout.flush();
            std::cerr << "kelvaron-calc: line " << number << ": unknown or malformed command: \""
                      << line << "\"\n";
            return kBadLine;
        }
        std::cout << StateLine(core, *focus) << '\n';
        // Flush before waiting for more input, so a program that talks to us
        // line by line through a pipe sees each answer at once.
        if (std::cin.rdbuf()->in_avail() <= 0) {
            std::cout.flush();
        }
    }
    std::cout.flush();
    return EXIT_SUCCESS;
}
