// kelvaron-calc run as a process on scripts of command lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using Result = kelvaron::testing::ProgramResult;

// Gives each test a new folder under /tmp for the script and whatever the run leaves there, so
// tests share no files. Most tests pass a script to Run and compare the printed state lines; only
// the last test starts the program itself.
class KelvaronCalc : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = KELVARON_CALC_PROGRAM;
        ASSERT_TRUE(fs::exists(program_)) << program_;
        // A writable array, not a pointer to a literal: mkdtemp replaces the XXXXXX in place with
        // the name it made, and dir_ takes that name afterwards.
        char pattern[] = "/tmp/kelvaron-calc-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp has failed. dir_ is then still empty and
        // there is no folder to remove.
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    // Runs the program with script on standard input.
    Result Run(const std::string& script) {
        const fs::path in = dir_ / "in";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program opens it.
        std::ofstream(in, std::ios::binary) << script;
        return kelvaron::testing::RunProgram(program_, {}, in, dir_);
    }

    fs::path program_;
    fs::path dir_;
};

// Seven commands, seven lines, all compared whole, so the order of the fields is fixed too. The
// state carries on from line to line: 5 goes to acc with the operator, key 51 (the character 3)
// becomes the operand, and "=" gives 5 + 3 = 8, which KeyDown 80 2 then puts into the memory. The
// focus does not carry on: after KeyUp it is Command7(0), and after the next command "-" again.
TEST_F(KelvaronCalc, PrintsOneStateLinePerCommand) {
    const Result r =
        Run("EnterDigit 5\n"
            "PressOperator 1\n"
            "KeyPress 51\n"
            "KeyUp\n"
            "Evaluate 0\n"
            "KeyDown 80 2\n"
            "ChooseFormat 2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "display=5\tindicator=\tacc=0.0000\toperand=5.0000\tmemory=0.0000\t"
              "mode=0\tnew=0\tevaluated=0\tfocus=-\n"
              "display=00:00:05\tindicator=\tacc=5.0000\toperand=5.0000\tmemory=0.0000\t"
              "mode=1\tnew=1\tevaluated=0\tfocus=-\n"
              "display=3\tindicator=\tacc=5.0000\toperand=3.0000\tmemory=0.0000\t"
              "mode=1\tnew=0\tevaluated=0\tfocus=Command1(3)\n"
              "display=3\tindicator=\tacc=5.0000\toperand=3.0000\tmemory=0.0000\t"
              "mode=1\tnew=0\tevaluated=0\tfocus=Command7(0)\n"
              "display=00:00:08\tindicator=\tacc=8.0000\toperand=3.0000\tmemory=0.0000\t"
              "mode=1\tnew=1\tevaluated=1\tfocus=-\n"
              "display=00:00:08\tindicator=M\tacc=8.0000\toperand=3.0000\tmemory=8.0000\t"
              "mode=1\tnew=1\tevaluated=1\tfocus=Command8(0)\n"
              "display=8\tindicator=M\tacc=8.0000\toperand=3.0000\tmemory=8.0000\t"
              "mode=1\tnew=1\tevaluated=1\tfocus=-\n");
}

// The separator typed while Ctrl is down gives the decimal point; otherwise it parts the fields.
// So 1:2:5.5 is 3600 + 120 + 5.5 = 3725.5 seconds, negative after ToggleSign.
TEST_F(KelvaronCalc, WritesNegativeSecondsFractionsAndErrors) {
    // 1:02:05.5 typed with a decimal point, negated, then an hours field
    // whose seconds leave the range, then the "=" that fails on it.
    const Result r =
        Run("EnterDigit 1\nEnterSeparator\nEnterDigit 2\nEnterSeparator\nEnterDigit 5\n"
            "CtrlDown 1\nEnterSeparator\nCtrlDown 0\nEnterDigit 5\nToggleSign\n"
            "ClearAll\nEnterDigit 3\n"
            "EnterDigit 0\nEnterDigit 0\nEnterDigit 0\nEnterDigit 0\nEnterDigit 0\n"
            "EnterDigit 0\nEnterDigit 0\nEnterDigit 0\nEnterDigit 0\nEnterDigit 0\n"
            "EnterDigit 0\nEnterSeparator\nEnterSeparator\nEvaluate 0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) {
        all.push_back(line);
    }
    // One line for each of the 26 commands. An ASSERT, because the indexes up to 25 below must
    // exist.
    ASSERT_EQ(all.size(), 26u);
    EXPECT_EQ(all[9].substr(0, all[9].find("\tmemory")),
              "display=-1:2:5.5\tindicator=\tacc=0.0000\toperand=-3725.5000");
    // A 3 and eleven zeros make 300000000000 hours, or 1080000000000000 seconds, past the limit of
    // 922337203685477.5807. While it is only typed, the display keeps the text and just the
    // operand reads "overflow".
    EXPECT_EQ(all[24].substr(0, all[24].find("\tmemory")),
              "display=300000000000::\tindicator=\tacc=0.0000\toperand=overflow");
    // Only "=" turns the overflow into the error message, and it sets the operand back to zero.
    EXPECT_EQ(all[25],
              "display= オーバーフローしました。\tindicator=\tacc=0.0000\toperand=0.0000\t"
              "memory=0.0000\tmode=0\tnew=0\tevaluated=0\tfocus=-");
}

// Typed seconds stay exact up to the range's end: the digits are read as
// ten-thousandths, never through a double.
TEST_F(KelvaronCalc, TypedSecondsAreExactUpToTheRangesEnd) {
    // Makes one command per character, but three for a point: Ctrl down, separator, Ctrl up. Ctrl
    // must be released again so that it is down for the separator alone. Format 2 shows plain
    // seconds, and the closing "=" copies the operand to acc, so both can be checked.
    const auto typed = [](const std::string& text) {
        std::string script = "ChooseFormat 2\n";
        for (const char c : text) {
            script += c == '.' ? std::string("CtrlDown 1\nEnterSeparator\nCtrlDown 0\n")
                               : "EnterDigit " + std::string(1, c) + "\n";
        }
        return script + "Evaluate 0\n";
    };
    // In ten-thousandths, 922337203685477.5807 is 2^63 - 1, the largest signed 64-bit value, and
    // 900719925474.0993 is 2^53 + 1, the first whole number a double cannot hold. The display
    // rounds to three decimals and drops closing zeros (.5807 to .581, .4999 to .5), while acc and
    // operand keep all four.
    const struct {
        const char* typed;
        const char* last;  // the last line up to the memory
    } cases[] = {
        {"123456789012345",
         "display=123456789012345\tindicator=\tacc=123456789012345.0000\t"
         "operand=123456789012345.0000"},
        {"922337203685477.5807",
         "display=922337203685477.581\tindicator=\tacc=922337203685477.5807\t"
         "operand=922337203685477.5807"},
        {"922337203685477.4999",
         "display=922337203685477.5\tindicator=\tacc=922337203685477.4999\t"
         "operand=922337203685477.4999"},
        {"900719925474.0993",
         "display=900719925474.099\tindicator=\tacc=900719925474.0993\t"
         "operand=900719925474.0993"},
    };
    for (const auto& c : cases) {
        const Result r = Run(typed(c.typed));
        ASSERT_EQ(r.status, 0) << r.err;
        // The search starts before the final newline, so it finds the end of the line before the
        // last. With "a\nb\n" it starts at index 2, finds the newline at 1 and yields "b\n".
        const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
        EXPECT_EQ(last.substr(0, last.find("\tmemory")), c.last) << c.typed;
    }
    // One ten-thousandth past the end: the error display once it is typed.
    const Result r = Run(typed("922337203685477.5808"));
    // Looked for in the whole output, since the message comes with the last digit and not first
    // with the "=" that ends the script.
    EXPECT_NE(
        r.out.find("display= オーバーフローしました。\tindicator=\tacc=0.0000\toperand=0.0000"),
        std::string::npos)
        << r.out;
}

// No lines at all is a valid script. A blank line within one is an error, as
// BadLineEndsWithStatusTwo checks.
TEST_F(KelvaronCalc, EmptyInputPrintsNothing) {
    const Result r = Run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// If the carriage return stayed on the line, "7\r" would be no number and "KeyUp\r" no command,
// and the run would end with status 2.
TEST_F(KelvaronCalc, CrLfLinesReadAsPlainLines) {
    const Result r = Run("EnterDigit 7\r\nKeyUp\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("focus=Command7(0)\n"), std::string::npos);
}

// The ends of the int range reach every command that takes a number. Keys,
// digits and memory keys outside their tables change nothing; an operator
// index outside 1..4 is kept as Mode, under which "=" leaves Accumulator as it
// is, and "Evaluated" follows Mode > 0.
TEST_F(KelvaronCalc, ArgumentsAtTheEndsOfTheIntRange) {
    const Result r =
        Run("EnterDigit 7\nEnterDigit 2147483647\nEnterDigit -2147483648\n"
            "MemoryKey 2147483647\nMemoryKey -2147483648\nKeyPress 2147483647\n"
            "KeyPress -2147483648\nKeyDown 2147483647 2147483647\nKeyDown -2147483648 2\n"
            "Evaluate -2147483648\nPressOperator 2147483647\nEnterDigit 3\nEvaluate 0\n"
            "PressOperator -2147483648\nEvaluate 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> all;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Joins what stands before the memory field to what follows it. Both names must be in the
        // line: substr throws when find gives npos.
        all.push_back(line.substr(0, line.find("\tmemory")) + line.substr(line.find("\tmode")));
    }
    ASSERT_EQ(all.size(), 15u);
    // Commands 2 to 9 are the ones outside their tables, so their lines must equal the one after
    // EnterDigit 7.
    for (std::size_t i = 1; i < 9; ++i) {
        EXPECT_EQ(all[i], all[0]) << "line " << i + 1;
    }
    const char* const expected[] = {
        "display=7\tindicator=\tacc=0.0000\toperand=7.0000\tmode=0\tnew=0\tevaluated=0\tfocus=-",
        "display=00:00:07\tindicator=\tacc=7.0000\toperand=7.0000\tmode=0\tnew=1\tevaluated=0\t"
        "focus=-",
        "display=00:00:07\tindicator=\tacc=7.0000\toperand=3.0000\tmode=2147483647\tnew=1\t"
        "evaluated=1\tfocus=-",
        "display=00:00:07\tindicator=\tacc=7.0000\toperand=3.0000\tmode=-2147483648\tnew=1\t"
        "evaluated=0\tfocus=-",
    };
    // Index 0 is the first digit, 9 the "=" under mode 0, which copies 7 to acc, and 12 and 14 the
    // "=" under the largest and the smallest mode. There acc stays 7 although the operand is 3.
    EXPECT_EQ(all[0], expected[0]);
    EXPECT_EQ(all[9], expected[1]);
    EXPECT_EQ(all[12], expected[2]);
    EXPECT_EQ(all[14], expected[3]);
}

// A bad line stops the program with status 2 and a message naming it; the
// commands before it have printed their lines, nothing after it runs.
TEST_F(KelvaronCalc, BadLineEndsWithStatusTwo) {
    // Unknown names (case counts), too few or too many arguments, text that is not wholly a
    // decimal int, blank lines, and values outside 0..1 for CtrlDown and 0..2 for ChooseFormat.
    // EnterDigit, by contrast, accepts any int, as the test above shows.
    const char* const badLines[] = {
        "Bogus",        "enterdigit 5",  "EnterDigit",      "EnterDigit 5 6",
        "EnterDigit x", "EnterDigit 5x", "EnterDigit 0x10", "EnterDigit 99999999999",
        "CtrlDown 2",   "CtrlDown",      "ChooseFormat 3",  "ChooseFormat -1",
        "KeyDown 80",   "KeyUp 1",       "ClearAll now",    "",
        "   ",          "Evaluate 1.5",
    };
    for (const char* bad : badLines) {
        // The bad line stands between two good ones: one line of output proves that the first ran
        // and the third did not.
        const Result r = Run(std::string("EnterDigit 4\n") + bad + "\nEnterDigit 2\n");
        EXPECT_EQ(r.status, 2) << '"' << bad << '"';
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << bad;
        EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
        // The quotes are part of the search, so the empty line too has something to find: "".
        EXPECT_NE(r.err.find('"' + std::string(bad) + '"'), std::string::npos) << r.err;
    }
}

// --help and --version answer at once from an open standard input that is
// never written (a terminal the user types nothing into); other arguments are
// usage errors. Each run is ended after 10 s if it waits on its input.
TEST_F(KelvaronCalc, HelpAndVersionAnswerWithoutReadingStandardInput) {
    // The status stays -1 unless the program exits by itself, so a run ended by a signal cannot
    // match an expected status.
    struct Answer {
        int status = -1;
        std::string out;
        std::string err;
    };
    // Starts the program directly because Run gives it a file, which ends, while this test needs
    // an input that stays open and silent. The argument is taken by value since argv needs
    // writable characters.
    const auto run = [&](std::string arg) {
        int input[2];
        // Close-on-exec keeps both pipe ends from the program; the copy that adddup2 puts on
        // descriptor 0 does not have the flag and stays open.
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        const fs::path out = dir_ / "out";
        const fs::path err = dir_ / "err";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, input[0], 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::string name = program_.string();
        char* argv[] = {name.data(), arg.data(), nullptr};
        pid_t pid = 0;
        Answer answer;
        // posix_spawn returns the error number itself, 0 for success.
        EXPECT_EQ(posix_spawn(&pid, name.c_str(), &files, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&files);
        ::close(input[0]);
        int status = 0;
        bool ended = false;
        // Up to 1000 polls 10 ms apart, about 10 s. With WNOHANG waitpid returns 0 while the
        // program still runs and its pid once it has ended.
        for (int i = 0; i < 1000 && !ended; ++i) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) {
                ::usleep(10'000);
            }
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << arg << ": still waiting on standard input after 10 s";
        } else if (WIFEXITED(status)) {
            answer.status = WEXITSTATUS(status);
        }
        ::close(input[1]);
        // Read only after the program has ended, so the files are complete. The pipe's write end
        // was held open until then, so the program could not have seen an end of input.
        answer.out = kelvaron::testing::ReadAll(out);
        answer.err = kelvaron::testing::ReadAll(err);
        return answer;
    };
    const Answer version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelvaron-calc " KELVARON_VERSION "\n");
    EXPECT_EQ(version.err, "");
    // Help that was asked for goes to standard output; the usage text after a wrong option goes to
    // standard error.
    for (const char* help : {"--help", "-h"}) {
        const Answer answer = run(help);
        EXPECT_EQ(answer.status, 0) << help;
        EXPECT_TRUE(answer.out.starts_with("usage: kelvaron-calc\n")) << answer.out;
        EXPECT_NE(answer.out.find("--version"), std::string::npos) << help;
        EXPECT_EQ(answer.err, "") << help;
    }
    const Answer unknown = run("--bogus");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(unknown.err.starts_with("kelvaron-calc: unknown option '--bogus'\nusage:"))
        << unknown.err;
    // A file name is refused as well: scripts come through standard input.
    const Answer argument = run("script.txt");
    EXPECT_EQ(argument.status, 2);
    EXPECT_TRUE(argument.err.starts_with("kelvaron-calc: unexpected argument 'script.txt'\n"))
        << argument.err;
}

}  // namespace
