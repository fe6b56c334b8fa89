// The command line's output: one line per measured path, a progress line for
// a terminal, and the total.
//
// In: lengths in walk order. Out: "<seconds with four decimals>\t<path>\n"
// lines on the output stream; on a second stream (standard error) a progress
// line (redrawn at most ten times a second) and, as du does, one line for each
// path that could not be read; "total\t<sum>\t<sum as hours:minutes:seconds>\n"
// at the end. A failed write of the output is remembered with its errno.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "duration/fixed4.h"
#include "probe/ordered_map.h"

namespace kelvaron {

// "<length with four decimals>\t<path>\n".
std::string LengthLine(Fixed4 length, std::string_view path);

// The running sum of the measured lengths. An overflow (a sum beyond about
// 29 million years) does not stop the run: every length is still printed,
// and the total line shows the calculator's error display in place of both
// numbers.
class ProbeTotal {
public:
    void Add(Fixed4 length) noexcept;
    bool Overflowed() const noexcept { return overflowed_; }
    // "total\t<sum with four decimals>\t<sum in display format 0>\n".
    std::string Line() const;

private:
    Fixed4 sum_;
    bool overflowed_ = false;
};

struct LineWriterOptions {
    bool progress = false;  // a progress line on messagesOut
    // The progress line is cleared before each output line, for output and
    // progress on one terminal.
    bool outputOnTerminal = false;
};

class LineWriter final : public OrderedOutput {
public:
    LineWriter(std::FILE* out, std::FILE* messagesOut, LineWriterOptions options);

    // A path that could not be read is told on messagesOut,
    // "kelvaron-probe: cannot read 'PATH': REASON", and its line shows 0.
    void Write(std::string_view path, const Measurement& measured) override;
    void WriteEndOfInput() override {}
    void Pause(std::size_t written, std::size_t known, bool walkDone, bool inputPending,
               const std::optional<HeadOfLine>& head) override;
    bool Failed() const override { return failure_ != 0; }

    // Clears the progress line, writes the total line and flushes.
    void WriteTotal();
    // The errno of the first failed write or flush of the output; 0 if none.
    int Failure() const noexcept { return failure_; }
    // The paths written that could not be read.
    std::size_t Unreadable() const noexcept { return unreadable_; }

private:
    void ShowProgress(std::size_t written, std::size_t known, bool walkDone);
    void ClearProgress();
    void Check(bool ok);

    std::FILE* const out_;
    std::FILE* const messagesOut_;
    const LineWriterOptions options_;
    ProbeTotal total_;
    std::size_t written_ = 0;
    std::size_t known_ = 0;  // as the last pause told
    bool walkDone_ = false;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point lastProgress_{};
    std::size_t unreadable_ = 0;
    int failure_ = 0;
};

}  // namespace kelvaron
