// The records of the measuring helper (kelvaron-probe -0), read as they
// arrive.
//
// In: the bytes of the helper's standard output, in pieces of any size. Out:
// records in order: the length of one accounted path, the end of one dropped
// path's records, or a heartbeat. Records end with a NUL byte:
// "<seconds>\t<path bytes>", "" (end of a dropped path), "." or ".<seconds>"
// (heartbeat, with the time limit of the measurement the helper waits for).
// A record longer than any a working helper writes marks the stream faulty:
// the reader keeps no more of it, so its memory stays bounded whatever the
// helper writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "duration/fixed4.h"

namespace kelvaron {

struct ProbeRecord {
    enum class Kind { Length, EndOfPath, Heartbeat };
    Kind kind = Kind::Length;
    Fixed4 length;     // seconds; 0 for a length the window cannot read
    std::string path;  // raw bytes
    // A heartbeat's time limit of the measurement under way; none for a
    // plain ".".
    std::optional<std::chrono::seconds> timeLimit;
};

// The longest record a working helper writes for the longest dropped path
// among them: the length text of the largest Fixed4, a tab, and the path,
// which is the dropped path itself or one found beneath it (a folder that the
// platform can open, a "/" and a name of the longest kind).
std::size_t LongestProbeRecord(std::size_t longestDroppedPath);

class ProbeRecordReader {
public:
    explicit ProbeRecordReader(std::size_t maxRecordBytes = LongestProbeRecord(0));

    void Feed(std::string_view bytes);
    // The next whole record, if one has arrived; none from the first record
    // that is too long on.
    std::optional<ProbeRecord> Next();
    // Bytes of a record not ended yet.
    bool HasPartialRecord() const { return !faulty_ && tail_ < buffer_.size(); }
    // Whole records that Next has not returned yet.
    bool HasWholeRecord() const { return start_ < tail_; }
    // Bytes held: records not read yet and the one not ended.
    std::size_t Buffered() const { return buffer_.size() - start_; }
    // A record longer than the limit came, or is coming.
    bool Faulty() const { return faulty_; }

private:
    std::size_t maxRecordBytes_;
    std::string buffer_;
    std::size_t start_ = 0;  // the next record to read
    std::size_t tail_ = 0;   // just past the last NUL fed
    bool faulty_ = false;
};

// "<seconds>\t<path>" as a record; a length that does not read as a plain
// number of seconds (digits, at most one ".", no sign) is 0.
ProbeRecord ParseLengthRecord(std::string_view text);

}  // namespace kelvaron
