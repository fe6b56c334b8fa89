/*
 * Turns measurements into output text: each one becomes a tab-separated line on one stream, while
 * read errors and a progress line go to another. Write adds each length to the running total, and
 * WriteTotal prints that sum after the last path. The progress line is rubbed out before other
 * text where they could share a screen. A write error does not stop the code here; it is kept, and
 * the caller learns of it through Failed.
 */
#include "probe/line_writer.h"

#include <cerrno>
#include <cstring>

#include "duration/duration.h"
#include "duration/duration_text.h"

namespace kelvaron {

std::string LengthLine(Fixed4 length, std::string_view path) {
    std::string line = ToFixedText(length);
    line.push_back('\t');
    line.append(path);
    line.push_back('\n');
    return line;
}

// Overflow is sticky: the throwing addition leaves sum_ unassigned, and later lengths are ignored,
// so the total cannot come back looking valid.
void ProbeTotal::Add(Fixed4 length) noexcept {
    if (overflowed_) {
        return;
    }
    try {
        sum_ = sum_ + length;
    } catch (const ArithmeticError&) {
        overflowed_ = true;
    }
}

// Both columns are replaced together: if the duration conversion throws after fixed was filled,
// the line still shows the same error text twice.
std::string ProbeTotal::Line() const {
    std::string fixed;
    std::string shown;
    if (!overflowed_) {
        try {
            fixed = ToFixedText(sum_);
            shown = FormatDuration(SecondsToDuration(sum_), DisplayFormat::HoursMinutesSeconds);
        } catch (const ArithmeticError& failure) {
            fixed = shown = ErrorDisplay(failure.Kind());
        }
    } else {
        fixed = shown = ErrorDisplay(ArithmeticErrorKind::Overflow);
    }
    return "total\t" + fixed + "\t" + shown + "\n";
}

LineWriter::LineWriter(std::FILE* out, std::FILE* messagesOut, LineWriterOptions options)
    : out_(out), messagesOut_(messagesOut), options_(options) {}

// Remembers the errno of the first failed write (ENOSPC on a full disk, EPIPE
// on a closed pipe); the errno of a short fwrite is the failed write(2)'s.
void LineWriter::Check(bool ok) {
    if (!ok && failure_ == 0) {
        // Callers zero errno before the call they check, so an old value is not blamed; a failure
        // that sets none counts as EIO.
        failure_ = errno != 0 ? errno : EIO;
    }
}

void LineWriter::Write(std::string_view path, const Measurement& measured) {
    const Fixed4 length = measured.length;
    if (measured.readError != 0) {
        ++unreadable_;
        // After the lines before it, so that the message comes beside its line
        // where both streams go to one terminal or file.
        errno = 0;
        Check(std::fflush(out_) == 0);
        if (progressShown_) {
            ClearProgress();
        }
        std::fprintf(messagesOut_, "kelvaron-probe: cannot read '%.*s': %s\n",
                     static_cast<int>(path.size()), path.data(), std::strerror(measured.readError));
        std::fflush(messagesOut_);
    } else if (progressShown_ && options_.outputOnTerminal) {
        ClearProgress();
    }
    // An unreadable path still gets its line and is added to the total, so output lines match
    // paths one for one.
    const std::string line = LengthLine(length, path);
    errno = 0;
    Check(std::fwrite(line.data(), 1, line.size(), out_) == line.size());
    total_.Add(length);
    ++written_;
    if (options_.progress) {
        ShowProgress(written_, known_, walkDone_);
    }
}

void LineWriter::Pause(std::size_t written, std::size_t known, bool walkDone, bool /*inputPending*/,
                       const std::optional<HeadOfLine>& /*head*/) {
    // Kept for Write, which is told no counts of its own and redraws the progress with these.
    known_ = known;
    walkDone_ = walkDone;
    errno = 0;
    Check(std::fflush(out_) == 0);
    if (options_.progress) {
        ShowProgress(written, known, walkDone);
    }
}

// Redraws the progress line at most ten times a second.
void LineWriter::ShowProgress(std::size_t written, std::size_t known, bool walkDone) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastProgress_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastProgress_ = now;
    // known may lag behind, as Write passes the count of the last pause: with 10 known and 12
    // written it shows "12 of 12+", the plus meaning that the walk goes on.
    const std::string text = "\r\x1b[Kmeasured " + std::to_string(written) + " of " +
                             std::to_string(std::max(known, written)) + (walkDone ? "" : "+") +
                             " paths";
    // Output lines still in the stdio buffer must reach the terminal before the progress text, or
    // they would later land on its line.
    if (options_.outputOnTerminal) {
        errno = 0;
        Check(std::fflush(out_) == 0);
    }
    std::fputs(text.c_str(), messagesOut_);
    std::fflush(messagesOut_);
    progressShown_ = true;
}

void LineWriter::ClearProgress() {
    std::fputs("\r\x1b[K", messagesOut_);
    std::fflush(messagesOut_);
    progressShown_ = false;
}

void LineWriter::WriteTotal() {
    if (progressShown_) {
        ClearProgress();
    }
    const std::string line = total_.Line();
    errno = 0;
    Check(std::fwrite(line.data(), 1, line.size(), out_) == line.size());
    errno = 0;
    Check(std::fflush(out_) == 0);
}

}  // namespace kelvaron
