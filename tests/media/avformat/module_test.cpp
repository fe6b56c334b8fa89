// The FFmpeg module: loaded only for a file no hand-written reader measures,
// only from the running program's own install folder, and refused, with
// lengths of 0 and one line on stderr, when it is missing, broken or of
// another interface version.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ffmpeg_fixtures.h"
#include "media/avformat/avformat_module_file.h"
#include "media/avformat/avformat_module_interface.h"
#include "media/media_file.h"
#include "media/probe.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t kThreeSeconds = 30000;  // Fixed4 raw units

// 3 s of 8-bit mono PCM at 8 kHz, written by hand.
void WriteWav(const fs::path& path) {
    constexpr std::uint32_t kRate = 8000;
    constexpr std::uint32_t kData = 3 * kRate;
    std::string b = "RIFF";
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b += static_cast<char>(v >> (8 * i) & 0xFF);
        }
    };
    const auto u16 = [&](std::uint32_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8 & 0xFF);
    };
    u32(36 + kData);
    b += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    u32(kRate);  // bytes a second
    u16(1);      // block
    u16(8);      // bits
    b += "data";
    u32(kData);
    b.append(kData, '\x80');
    std::ofstream(path, std::ios::binary) << b;
}

// Bytes that are no media: random ones (a fixed sequence), zeros, text.
void WriteNonMedia(const fs::path& dir) {
    std::mt19937 generator(16);
    std::string random(1 << 20, '\0');
    for (char& c : random) {
        c = static_cast<char>(generator());
    }
    for (const char* name : {"noise.mp3", "noise.mp4", "noise.ogg", "noise.bin"}) {
        std::ofstream(dir / name, std::ios::binary) << random;
    }
    std::ofstream(dir / "zeros.mp3", std::ios::binary) << std::string(1 << 20, '\0');
    std::ofstream(dir / "notes.txt", std::ios::binary) << "milk\neggs\nbread\n";
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether this process has mapped a file whose name holds part.
bool Mapped(const std::string& part) {
    return ReadText("/proc/self/maps").find(part) != std::string::npos;
}

class AvformatModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/kelvaron-avformat-module-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = new fs::path(fs::canonical(pattern));
        WriteWav(*dir_ / "tone.wav");
        // Kinds the hand-written readers measure, and one only libavformat does.
        const std::string ffmpeg = "ff -f lavfi -i sine=f=440:r=44100:d=3 ";
        for (const char* args :
             {"-c:a flac tone.flac", "-c:a libmp3lame tone.mp3", "-c:a aac -f adts tone.aac",
              "-c:a pcm_s16be tone.aiff", "-c:a aac tone.mp4", "-c:a pcm_s16le tone.avi"}) {
            const std::string command = "cd '" + dir_->string() + "' && " + ffmpeg + args;
            ASSERT_EQ(std::system(testing::BashLine(command).c_str()), 0) << command;
        }
        only_ = new fs::path(testing::MakeFfmpegOnlyFile(*dir_ / "tone", 3));
        ASSERT_FALSE(only_->empty());
        second_ = new fs::path(*dir_ / ("second" + only_->extension().string()));
        fs::copy_file(*only_, *second_);
        WriteNonMedia(*dir_);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
        delete only_;
        delete second_;
        dir_ = only_ = second_ = nullptr;
    }

    static fs::path* dir_;
    static fs::path* only_;    // a file that only FFmpeg reads
    static fs::path* second_;  // a copy of it
};

fs::path* AvformatModule::dir_ = nullptr;
fs::path* AvformatModule::only_ = nullptr;
fs::path* AvformatModule::second_ = nullptr;

// The build tree is laid out as an install is: the test programs, like the
// probe, find the module through the same relative folder.
TEST_F(AvformatModule, IsLookedForRelativeToTheRunningProgram) {
    const fs::path path = AvformatModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::equivalent(path, KELVARON_AVFORMAT_MODULE)) << path;
}

// Each file here stands where the module should be; none is used, and the
// reason names the file, on one line.
TEST_F(AvformatModule, RefusesAnythingButAModuleOfThisInterfaceVersion) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    } rows[] = {
        {"missing", [](const fs::path&) {}, "No such file or directory"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
        // dlopen would wait for a writer for ever.
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"empty", [](const fs::path& p) { std::ofstream{p}; }, "file too short"},
        {"text",
         [](const fs::path& p) { std::ofstream{p} << std::string(100, '#') << "\necho hello\n"; },
         "invalid ELF header"},
        // The start of a 32-bit ELF header, padded to a full one.
        {"32-bit",
         [](const fs::path& p) {
             const char start[] = {'\x7f', 'E', 'L', 'F', 1, 1, 1};
             std::string header(start, sizeof start);
             header.resize(64, '\0');
             std::ofstream(p, std::ios::binary) << header;
         },
         "wrong ELF class: ELFCLASS32"},
        {"no entry", [](const fs::path& p) { fs::copy_file(NO_ENTRY_MODULE, p); },
         "no kelvaron_avformat_interface in it"},
        {"another version", [](const fs::path& p) { fs::copy_file(OTHER_VERSION_MODULE, p); },
         "interface version 2, not 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = *dir_ / "refused" / row.name / "libkelvaron-avformat.so";
        fs::create_directories(path.parent_path());
        row.make(path);
        const AvformatInterfaceFound found = OpenAvformatModule(path);
        EXPECT_EQ(found.interface, nullptr);
        EXPECT_EQ(found.failure, "cannot load " + path.string() + ": " + row.reason);
    }
}

// Only C values cross: the file by its descriptor, which stays the caller's,
// and the deadline as a count of the steady clock.
TEST_F(AvformatModule, MeasuresThroughItsTable) {
    const AvformatInterfaceFound found = OpenAvformatModule(KELVARON_AVFORMAT_MODULE);
    ASSERT_NE(found.interface, nullptr) << found.failure;
    EXPECT_EQ(found.interface->version, KELVARON_AVFORMAT_INTERFACE_VERSION);
    const fs::path path = *dir_ / "tone.mp4";
    const auto file = MediaFile::OpenRegular(path);
    ASSERT_TRUE(file);
    const KelvaronAvformatFile request{file->Descriptor(), file->Size(), file->StoredSize(),
                                       path.c_str()};
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    std::int64_t ms = -1;
    EXPECT_EQ(
        found.interface->length_milliseconds(&request, "mov", now + 3'600'000'000'000, 0, &ms), 1);
    EXPECT_NEAR(static_cast<double>(ms), 3000, 1);
    ms = -1;
    EXPECT_EQ(found.interface->length_milliseconds(&request, "mov", now, 0, &ms), 0);
    EXPECT_EQ(ms, -1);
    // The module read its own duplicate and closed that one alone.
    EXPECT_NE(::fcntl(file->Descriptor(), F_GETFD), -1);
    EXPECT_EQ(file->Bytes(4, 4), (std::vector<std::uint8_t>{'f', 't', 'y', 'p'}));
}

// In a process of its own (a death test re-runs this program): the hand-read
// kinds measure, and bytes that are no media measure 0, without a trace of
// FFmpeg in memory; the first file that only FFmpeg reads loads it.
TEST_F(AvformatModule, LoadsFFmpegOnlyForAFileThatNeedsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 0, or which check failed (with why on stderr).
    const auto check = [&] {
        for (const char* name : {"tone.wav", "tone.flac", "tone.mp3", "tone.aac", "tone.aiff",
                                 "tone.mp4", "tone.avi"}) {
            if (ProbeMediaLength(*dir_ / name).Raw() <= 0) {
                std::fprintf(stderr, "%s measured 0\n", name);
                return 1;
            }
        }
        for (const char* name :
             {"noise.mp3", "noise.mp4", "noise.ogg", "noise.bin", "zeros.mp3", "notes.txt"}) {
            if (ProbeMediaLength(*dir_ / name).Raw() != 0) {
                std::fprintf(stderr, "%s did not measure 0\n", name);
                return 5;
            }
        }
        if (Mapped("libavformat") || Mapped("libkelvaron-avformat")) {
            std::fprintf(stderr, "FFmpeg loaded for hand-read files or no media:\n%s",
                         ReadText("/proc/self/maps").c_str());
            return 2;
        }
        if (std::llabs(ProbeMediaLength(*only_).Raw() - kThreeSeconds) > 10) {
            std::fprintf(stderr, "%s did not measure 3 s\n", only_->c_str());
            return 3;
        }
        if (!Mapped("libavformat") || !Mapped("libkelvaron-avformat")) {
            std::fprintf(stderr, "no FFmpeg loaded after %s\n", only_->c_str());
            return 4;
        }
        return 0;
    };
    // The process ends in the statement: its own fixtures go first.
    const auto run = [&] {
        const int code = check();
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        std::exit(code);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The probe program copied into a folder of its own, as an install would
// have it (bin/, and the module's folder relative to it), with what the row
// puts where the module goes. Two files only FFmpeg reads, on several
// threads: one line.
TEST_F(AvformatModule, ProbeProgramMeasuresWhatItCanWithoutItsModule) {
    const fs::path program = KELVARON_PROBE_PROGRAM;
    const fs::path module = KELVARON_AVFORMAT_MODULE;
    const fs::path fromBin = module.parent_path().lexically_relative(program.parent_path());
    const fs::path wav = *dir_ / "tone.wav";
    const fs::path& only = *only_;
    const fs::path& second = *second_;
    const struct {
        const char* name;
        const char* module;  // copied to where the probe looks; nullptr: none
        const char* reason;  // nullptr: loaded
    } rows[] = {
        {"absent", nullptr, "No such file or directory"},
        {"another version", OTHER_VERSION_MODULE, "interface version 2, not 1"},
        {"its own", KELVARON_AVFORMAT_MODULE, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path root = *dir_ / "install" / row.name;
        fs::create_directories(root / "bin");
        fs::copy_file(program, root / "bin/kelvaron-probe");
        const fs::path target = (root / "bin" / fromBin / module.filename()).lexically_normal();
        if (row.module != nullptr) {
            fs::create_directories(target.parent_path());
            fs::copy_file(row.module, target);
        }
        // The build's own module is where the current folder and
        // LD_LIBRARY_PATH lead; neither is looked at.
        const std::string command = "cd " + Quoted(program.parent_path()) +
                                    " && LD_LIBRARY_PATH=" + Quoted(module.parent_path()) + " " +
                                    Quoted(root / "bin/kelvaron-probe") + " --jobs 4 " +
                                    Quoted(wav) + " " + Quoted(only) + " " + Quoted(second) + " >" +
                                    Quoted(root / "out") + " 2>" + Quoted(root / "err");
        EXPECT_EQ(std::system(command.c_str()), 0);
        const std::string onlyLength = row.reason == nullptr ? "3.0000" : "0.0000";
        const std::string total = row.reason == nullptr ? "9.0000\t00:00:09" : "3.0000\t00:00:03";
        EXPECT_EQ(ReadText(root / "out"), "3.0000\t" + wav.string() + "\n" + onlyLength + "\t" +
                                              only.string() + "\n" + onlyLength + "\t" +
                                              second.string() + "\ntotal\t" + total + "\n");
        EXPECT_EQ(ReadText(root / "err"), row.reason == nullptr
                                              ? std::string()
                                              : "kelvaron-probe: cannot load " + target.string() +
                                                    ": " + row.reason +
                                                    "; files that only FFmpeg reads measure 0\n");
    }
}

}  // namespace
}  // namespace kelvaron
