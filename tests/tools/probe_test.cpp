// kelvaron-probe run as a process on the generated media fixtures, and its
// machine mode (-0) on a few files written by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"
#include "wav_file.h"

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
    EXPECT_EQ(r.status, 1);  // the missing path
    EXPECT_EQ(r.err, "kelvaron-probe: cannot read '" + missing + "': No such file or directory\n");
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
    const std::vector<std::vector<std::string>> bad = {{},
                                                       {"--jobs", "0", "x"},
                                                       {"--jobs", "many", "x"},
                                                       {"--jobs"},
                                                       {"--frobnicate", "x"},
                                                       {"-0", "x"},
                                                       {"--null", "--", "x"},
                                                       {"--skip", "1", "x"},
                                                       {"-0", "--skip", "-1"}};
    for (const auto& args : bad) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args.front());
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: kelvaron-probe"), std::string::npos) << r.err;
    }
    // A path after "--", however it starts: one that is not there.
    const Result nothing = Run({"--", "--not-an-option"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err,
              "kelvaron-probe: cannot read '--not-an-option': No such file or directory\n");
    EXPECT_EQ(nothing.out, "0.0000\t--not-an-option\ntotal\t0.0000\t00:00:00\n");
}

// A full disk under the output: a message and status 3, in both modes.
TEST_F(KelvaronProbe, AFailedWriteOfTheOutputIsAnError) {
    const std::string tone = (Media() / "plain tone.wav").native();
    const fs::path input = *dir_ / "full-input";
    std::ofstream(input, std::ios::binary) << tone << '\0';
    const struct {
        std::vector<std::string> args;
        fs::path in;
    } cases[] = {
        {{tone}, "/dev/null"},
        {{"--jobs", "1", tone}, "/dev/null"},
        {{"--jobs", "4", Media()}, "/dev/null"},
        {{"-0"}, input},
        {{"--help"}, "/dev/null"},
    };
    for (const auto& c : cases) {
        const Result r =
            kelvaron::testing::RunProgram(KELVARON_PROBE_PROGRAM, c.args, c.in, *dir_, "/dev/full");
        EXPECT_EQ(r.status, 3) << c.args.front();
        EXPECT_NE(r.err.find("writing the output: No space left on device"), std::string::npos)
            << r.err;
    }
}

// A read that never returns (a stalled network or FUSE file system, made here
// by a preloaded library): past the file's time limit it counts 0, the rest is
// measured, and the process ends though a thread is still stuck in the read,
// with one job (the calling thread stuck) as with several.
TEST_F(KelvaronProbe, GivesUpOnAReadThatNeverReturns) {
    const fs::path tone = Media() / "plain tone.wav";
    const fs::path stalled = *dir_ / "stalled-read.wav";
    fs::copy_file(tone, stalled, fs::copy_options::overwrite_existing);
    // AddressSanitizer wants its runtime loaded first; the preloaded library
    // needs none of it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanBefore = asan != nullptr ? asan : "";
    ::setenv("ASAN_OPTIONS", (asanBefore + ":verify_asan_link_order=0").c_str(), 1);
    ::setenv("LD_PRELOAD", KELVARON_STALLED_READ, 1);
    // Both at once: each waits out the file's time limit of 20 s.
    std::vector<std::future<Result>> runs;
    for (const char* jobs : {"1", "2"}) {
        const fs::path scratch = *dir_ / (std::string("jobs ") + jobs);
        fs::create_directories(scratch);
        runs.push_back(std::async(std::launch::async, [=] {
            return kelvaron::testing::RunProgram(KELVARON_PROBE_PROGRAM,
                                                 {"--jobs", jobs, tone, stalled, tone}, "/dev/null",
                                                 scratch);
        }));
    }
    std::vector<Result> results;
    for (auto& run : runs) {
        results.push_back(run.get());
    }
    ::unsetenv("LD_PRELOAD");
    if (asan != nullptr) {
        ::setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    } else {
        ::unsetenv("ASAN_OPTIONS");
    }
    for (const Result& r : results) {
        EXPECT_EQ(r.status, 0) << r.err;
        const auto lines = Split(r.out, '\n');
        ASSERT_EQ(lines.size(), 4u) << r.out;
        EXPECT_EQ(lines[1], "0.0000\t" + stalled.native());
        EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), lines[2].substr(0, lines[2].find('\t')));
        EXPECT_NE(lines[0].substr(0, 7), "0.0000\t");
        EXPECT_TRUE(lines[3].starts_with("total\t")) << lines[3];
    }
}

// A 72-byte WAV of IMA ADPCM (which libavformat reads, not the probe's own
// reader) whose INFO tag claims the given number of bytes: libavformat
// allocated and zeroed the claim before reading it.
std::string AdpcmWavClaimingInfoBytes(std::uint32_t claim) {
    std::string b;
    const auto le = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            b.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    b += "RIFF";
    le(64, 4);
    b += "WAVEfmt ";
    le(20, 4);
    le(0x11, 2);   // IMA ADPCM
    le(1, 2);      // one channel
    le(22050, 4);  // samples a second
    le(11100, 4);  // bytes a second
    le(512, 2);    // bytes a block
    le(4, 2);      // bits a sample
    le(2, 2);      // extra bytes
    le(1017, 2);   // samples a block
    b += "LIST";
    le(claim + 16, 4);
    b += "INFOISFT";
    le(claim, 4);
    b += "Lavf59.27.10";
    return b;
}

// No file makes the probe hold more than 64 MiB above what it holds for a
// small real file, on one job or on several at once.
TEST_F(KelvaronProbe, HugeClaimsOfTinyFilesCostNoMemory) {
    constexpr long kBoundKib = 64 * 1024;
    std::vector<std::string> crafted;
    for (const std::uint32_t claim : {0x7FFFFF00u, 0x40000000u, 0x7FFFFF00u}) {
        const fs::path path = *dir_ / ("claim " + std::to_string(crafted.size()) + ".wav");
        const std::string bytes = AdpcmWavClaimingInfoBytes(claim);
        ASSERT_EQ(bytes.size(), 72u);
        std::ofstream(path, std::ios::binary) << bytes;
        crafted.push_back(path.native());
    }
    const std::string tone = (Media() / "plain tone.wav").native();
    const Result baseline = Run({"--jobs", "1", tone});
    ASSERT_EQ(baseline.status, 0);
    for (const std::string& path : crafted) {
        const Result r = Run({"--jobs", "1", path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, r.out.find('\t')), "0.0000") << r.out;
        EXPECT_LT(r.maxRssKib - baseline.maxRssKib, kBoundKib) << path;
    }
    const Result threeBaseline = Run({"--jobs", "3", tone, tone, tone});
    const Result three = Run({"--jobs", "3", crafted[0], crafted[1], crafted[2]});
    EXPECT_EQ(three.status, 0);
    EXPECT_LT(three.maxRssKib - threeBaseline.maxRssKib, kBoundKib);
}

// Machine mode: standard input from a file the test writes, tiny WAV files
// whose lengths the prober reads from their headers.
class KelvaronProbeRecords : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvaron-probe-records-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A mono 8-bit PCM WAV at 8000 Hz of the given length.
    std::string Wav(const std::string& relative, std::uint32_t milliseconds) {
        return kelvaron::testing::WriteWav(dir_ / relative, milliseconds);
    }

    std::string Folder(const std::string& relative) {
        fs::create_directories(dir_ / relative);
        return (dir_ / relative).native();
    }

    Result Run(const std::string& input, std::vector<std::string> args) {
        const fs::path in = dir_ / "stdin";
        std::ofstream(in, std::ios::binary) << input;
        args.insert(args.begin(), "-0");
        return kelvaron::testing::RunProgram(KELVARON_PROBE_PROGRAM, std::move(args), in, dir_);
    }

    // The records of the output, each without its NUL, heartbeats left out (a
    // loaded machine may take long enough for one).
    static std::vector<std::string> Records(const std::string& out) {
        std::vector<std::string> records;
        std::size_t start = 0;
        for (std::size_t nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1) {
            if (nul == start || out[start] != '.') {
                records.push_back(out.substr(start, nul - start));
            }
        }
        EXPECT_EQ(start, out.size()) << "the output ends inside a record";
        return records;
    }

    fs::path dir_;
};

std::string Nul(const std::vector<std::string>& paths) {
    std::string input;
    for (const std::string& path : paths) {
        input += path;
        input.push_back('\0');
    }
    return input;
}

TEST_F(KelvaronProbeRecords, OneRecordPerAccountedPathAndAnEndRecordPerInputPath) {
    const std::string file = Wav("top.wav", 90000);
    const std::string folder = Folder("d");
    const std::string a = Wav("d/a.wav", 30500);
    const std::string sub = Folder("d/Sub");
    const std::string b = Wav("d/Sub/b.wav", 1250);
    const std::string empty = Folder("empty");
    const std::string notMedia = (dir_ / "notes.txt").native();
    std::ofstream(notMedia) << "not media";
    const std::string odd = Wav("bytes \xff\xfe.wav", 2000);
    const std::string tabbed = Wav("tab\tand\nnewline.wav", 500);
    const std::string missing = (dir_ / "missing").native();
    // Empty paths between the others; the last path has no NUL after it.
    const std::string input =
        Nul({file, "", folder, empty, notMedia, odd, "", tabbed}) + std::string(1, '\0') + missing;
    for (const char* jobs : {"1", "8"}) {
        const Result r = Run(input, {"--jobs", jobs});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Records(r.out),
                  (std::vector<std::string>{"90.0000\t" + file, "",  // the end of each input path
                                            "30.5000\t" + a, "0.0000\t" + sub, "1.2500\t" + b, "",
                                            "0.0000\t" + empty, "", "0.0000\t" + notMedia, "",
                                            "2.0000\t" + odd, "", "0.5000\t" + tabbed, "",
                                            "0.0000\t" + missing, ""}))
            << "--jobs " << jobs;
    }
}

TEST_F(KelvaronProbeRecords, SkipLeavesOutTheFirstPathsOfTheFirstInputPathOnly) {
    const std::string folder = Folder("d");
    const std::string a = Wav("d/a.wav", 1000);
    const std::string sub = Folder("d/Sub");
    const std::string b = Wav("d/Sub/b.wav", 2000);
    const std::string file = Wav("top.wav", 3000);
    const struct {
        std::string input;
        std::string skip;
        std::vector<std::string> records;
    } cases[] = {
        {Nul({folder, folder}),
         "2",
         {"2.0000\t" + b, "", "1.0000\t" + a, "0.0000\t" + sub, "2.0000\t" + b, ""}},
        {Nul({folder, file}), "3", {"", "3.0000\t" + file, ""}},
        {Nul({folder, file}), "99", {"", "3.0000\t" + file, ""}},
        {Nul({file, folder}), "1", {"", "1.0000\t" + a, "0.0000\t" + sub, "2.0000\t" + b, ""}},
        {Nul({"", file}), "1", {""}},  // an empty path is no input path
        {Nul({folder}), "0", {"1.0000\t" + a, "0.0000\t" + sub, "2.0000\t" + b, ""}},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.input, {"--skip", c.skip});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Records(r.out), c.records) << "--skip " << c.skip << " of " << c.records.size();
    }
}

TEST_F(KelvaronProbeRecords, NoInputNoOutput) {
    for (const std::string& input : {std::string(), std::string(3, '\0')}) {
        const Result r = Run(input, {});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

// Standard input of one endless path: its bytes are dropped as they come, so
// memory stays what it is for a short input, and it gets its end record.
TEST_F(KelvaronProbeRecords, AnEndlessPathCostsNoMemory) {
    const Result baseline = Run(Nul({Wav("a.wav", 10)}), {});
    ASSERT_EQ(baseline.status, 0);
    // Written in pieces: the test's own memory counts in the child's figure
    // up to its exec.
    const fs::path in = dir_ / "endless";
    {
        std::ofstream endless(in, std::ios::binary);
        const std::string piece(1024 * 1024, 'a');
        for (int i = 0; i < 128; ++i) {
            endless << piece;
        }
    }
    const Result r = kelvaron::testing::RunProgram(KELVARON_PROBE_PROGRAM, {"-0"}, in, dir_);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(1, '\0'));
    EXPECT_LT(r.maxRssKib - baseline.maxRssKib, 16 * 1024);
}

}  // namespace
