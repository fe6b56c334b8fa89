#include "probe/record_writer.h"

#include <cerrno>

#include "duration/duration_text.h"

namespace kelvaron {

std::string LengthRecord(Fixed4 length, std::string_view path) {
    std::string record = ToFixedText(length);
    record.push_back('\t');
    record.append(path);
    record.push_back('\0');
    return record;
}

bool HeartbeatDue(std::chrono::steady_clock::duration silentFor, bool inputPending,
                  const std::optional<HeadOfLine>& head,
                  std::chrono::steady_clock::duration interval) noexcept {
    if (!inputPending || silentFor < interval) {
        return false;
    }
    // running - grace, not limit + grace: the limit may be the largest duration.
    return !head || head->running - kHeartbeatGrace <= head->timeLimit;
}

std::string HeartbeatRecord(const std::optional<HeadOfLine>& head) {
    std::string record = ".";
    if (head && head->timeLimit != std::chrono::steady_clock::duration::max()) {
        record += std::to_string(std::chrono::ceil<std::chrono::seconds>(head->timeLimit).count());
    }
    record.push_back('\0');
    return record;
}

RecordWriter::RecordWriter(std::FILE* out, std::chrono::steady_clock::duration heartbeatInterval)
    : out_(out),
      heartbeatInterval_(heartbeatInterval),
      lastRecord_(std::chrono::steady_clock::now()) {}

// Records reach the reader when the writer pauses (it flushes before it
// waits), so a burst of quick results goes out in few writes and none waits
// for a slow measurement.
void RecordWriter::Put(std::string_view record) {
    errno = 0;
    if (std::fwrite(record.data(), 1, record.size(), out_) != record.size() && failure_ == 0) {
        failure_ = errno != 0 ? errno : EIO;
    }
    lastRecord_ = std::chrono::steady_clock::now();
}

void RecordWriter::Write(std::string_view path, const Measurement& measured) {
    Put(LengthRecord(measured.length, path));
}

void RecordWriter::WriteEndOfInput() { Put(std::string_view("", 1)); }

void RecordWriter::Flush() {
    errno = 0;
    if (std::fflush(out_) != 0 && failure_ == 0) {
        failure_ = errno != 0 ? errno : EIO;
    }
}

void RecordWriter::Pause(std::size_t /*written*/, std::size_t /*known*/, bool /*walkDone*/,
                         bool inputPending, const std::optional<HeadOfLine>& head) {
    Flush();
    const auto silentFor = std::chrono::steady_clock::now() - lastRecord_;
    if (HeartbeatDue(silentFor, inputPending, head, heartbeatInterval_)) {
        Put(HeartbeatRecord(head));
        Flush();
    }
}

}  // namespace kelvaron
