// kelvaron-probe run as a process on the generated media fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using Result = kelvaron::testing::ProgramResult;
using kelvaron::testing::ReadAll;

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    if (start < text.size()) {
        parts.push_back(text.substr(start));
    }
    return parts;
}

struct Expected {
    double seconds = 0;
    double tolerance = 0;
    std::string label;
};

// One fixture corpus for all tests: generating it takes a few seconds.
class KelvaronProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/kelvaron-probe-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = new fs::path(pattern);
        const std::string command =
            std::string("'") + KELVARON_MAKE_FIXTURES + "' '" + (*dir_ / "media").native() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
        dir_ = nullptr;
    }

    static fs::path Media() { return *dir_ / "media"; }

    static std::map<std::string, Expected> ReadExpected() {
        std::map<std::string, Expected> expected;
        for (const std::string& line : Split(ReadAll(Media() / "expected.tsv"), '\n')) {
            const auto fields = Split(line, '\t');
            if (fields.size() == 4) {
                expected[fields[0]] = {std::stod(fields[1]), std::stod(fields[2]), fields[3]};
            }
        }
        return expected;
    }

    static Result Run(std::vector<std::string> args) {
        return kelvaron::testing::RunProgram(KELVARON_PROBE_PROGRAM, std::move(args), "/dev/null",
                                             *dir_);
    }

    static fs::path* dir_;
};

fs::path* KelvaronProbe::dir_ = nullptr;

TEST_F(KelvaronProbe, MeasuresEveryFixtureInWalkOrderWithTheTotal) {
    const auto expected = ReadExpected();
    ASSERT_GT(expected.size(), 10u) << "the fixture corpus is empty";
    const Result r = Run({"--jobs", "4", Media()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Split(r.out, '\n');
    // Every file of the folder (expected.tsv included), then the total.
    ASSERT_EQ(lines.size(), expected.size() + 2) << r.out;
    const std::string prefix = Media().native() + "/";
    long long sum = 0;
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto tab = lines[i].find('\t');
        ASSERT_NE(tab, std::string::npos) << lines[i];
        const std::string length = lines[i].substr(0, tab);
        const std::string path = lines[i].substr(tab + 1);
        ASSERT_EQ(length.size() - length.find('.'), 5u) << "four decimals: " << lines[i];
        ASSERT_TRUE(path.starts_with(prefix)) << path;
        const std::string name = path.substr(prefix.size());
        names.push_back(name);
        const double seconds = std::stod(length);
        sum += std::llround(seconds * 10000);
        const auto found = expected.find(name);
        if (found == expected.end()) {
            EXPECT_EQ(name, "expected.tsv");
            EXPECT_EQ(length, "0.0000");
            continue;
        }
        EXPECT_NEAR(seconds, found->second.seconds, found->second.tolerance + 1e-9)
            << found->second.label << ": " << name;
    }
    // Natural order of the names (the fixture names hold no digits that
    // would order differently from bytes once case is folded).
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        std::string a = names[i], b = names[i + 1];
        for (auto* s : {&a, &b}) {
            for (char& c : *s) {
                c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            }
        }
        EXPECT_LT(a, b) << names[i] << " | " << names[i + 1];
    }
    char total[64];
    std::snprintf(total, sizeof total, "total\t%lld.%04lld\t", sum / 10000, sum % 10000);
    EXPECT_TRUE(lines.back().starts_with(total)) << lines.back();
}

TEST_F(KelvaronProbe, KeepsTheBytesOfAnOddNameAndTheOrderOfItsArguments) {
    // The fixture corpus holds a name with bytes that are not UTF-8.
    const std::string odd = (Media() / "bytes \xff\xfe.opus").native();
    ASSERT_TRUE(fs::exists(odd));
    const fs::path empty = *dir_ / "empty folder";
    fs::create_directory(empty);
    const std::string missing = (*dir_ / "no such file").native();
    const Result r = Run({odd, empty, missing, (Media() / "plain tone.wav").native()});
    EXPECT_EQ(r.status, 0);
    const auto lines = Split(r.out, '\n');
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0].substr(lines[0].find('\t')), "\t" + odd);
    EXPECT_NEAR(std::stod(lines[0]), 3.125, 0.0011);
    EXPECT_EQ(lines[1], "0.0000\t" + empty.native());
    EXPECT_EQ(lines[2], "0.0000\t" + missing);
    EXPECT_TRUE(lines[3].ends_with("\t" + (Media() / "plain tone.wav").native())) << lines[3];
}

TEST_F(KelvaronProbe, SameOutputOnOneThreadAndOnMany) {
    const Result one = Run({"--jobs", "1", Media()});
    const Result many = Run({"--jobs=16", Media()});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, many.out);
}

TEST_F(KelvaronProbe, BadArgumentsExitWithTwoAndUsage) {
    const std::vector<std::vector<std::string> > bad = {
        {}, {"--jobs", "0", "x"}, {"--jobs", "many", "x"}, {"--jobs"}, {"--frobnicate", "x"}};
    for (const auto& args : bad) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args.front());
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: kelvaron-probe"), std::string::npos) << r.err;
    }
    const Result nothing = Run({"--", "--not-an-option"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "0.0000\t--not-an-option\ntotal\t0.0000\t00:00:00\n");
}

}  // namespace
