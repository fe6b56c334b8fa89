// The records of the measuring helper (kelvaron-probe -0), read as they
// arrive.
//
// In: the bytes of the helper's standard output, in pieces of any size. Out:
// records in order: the length of one accounted path, the end of one dropped
// path's records, or a heartbeat. Records end with a NUL byte:
// "<seconds>\t<path bytes>", "" (end of a dropped path), "." (heartbeat).
#pragma once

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
};

class ProbeRecordReader {
public:
    void Feed(std::string_view bytes);
    // The next whole record, if one has arrived.
    std::optional<ProbeRecord> Next();
    // Bytes of a record not ended yet.
    bool HasPartialRecord() const { return start_ < buffer_.size(); }

private:
    std::string buffer_;
    std::size_t start_ = 0;
};

// "<seconds>\t<path>" as a record; a length that does not read as a plain
// number of seconds (digits, at most one ".", no sign) is 0.
ProbeRecord ParseLengthRecord(std::string_view text);

}  // namespace kelvaron
