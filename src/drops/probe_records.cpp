#include "drops/probe_records.h"

#include <climits>
#include <cstring>

#include "duration/duration.h"
#include "duration/duration_text.h"

namespace kelvaron {
namespace {

// A heartbeat's time limit is read up to a day; a larger figure is taken as
// a day, so that no helper can claim a wait without end.
constexpr std::chrono::seconds kLongestTimeLimit{24 * 60 * 60};

std::optional<std::chrono::seconds> HeartbeatLimit(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    for (const char digit : digits) {
        seconds = seconds * 10 + (digit - '0');
    }
    return std::min(std::chrono::seconds(seconds), kLongestTimeLimit);
}

}  // namespace

std::size_t LongestProbeRecord(std::size_t longestDroppedPath) {
    // A folder the walk can open has a path shorter than PATH_MAX; a name in
    // it is at most NAME_MAX bytes.
    const std::size_t found = (PATH_MAX - 1) + 1 + NAME_MAX;
    const std::size_t lengthText =
        std::max(ToFixedText(Fixed4::Min()).size(), ToFixedText(Fixed4::Max()).size());
    return lengthText + 1 + std::max(found, longestDroppedPath);
}

ProbeRecordReader::ProbeRecordReader(std::size_t maxRecordBytes)
    : maxRecordBytes_(maxRecordBytes) {}

void ProbeRecordReader::Feed(std::string_view bytes) {
    if (faulty_ || bytes.empty()) {
        return;
    }
    // What was read is dropped now and then, so the buffer does not grow with
    // a long drop.
    if (start_ > 0 && start_ * 2 > buffer_.size()) {
        buffer_.erase(0, start_);
        tail_ -= start_;
        start_ = 0;
    }
    const std::size_t at = buffer_.size();
    buffer_.append(bytes);
    if (const void* last = ::memrchr(bytes.data(), '\0', bytes.size())) {
        tail_ = at + static_cast<std::size_t>(static_cast<const char*>(last) - bytes.data()) + 1;
    }
    if (buffer_.size() - tail_ > maxRecordBytes_) {
        // No working helper writes this much without ending a record: the
        // unfinished bytes are dropped, the records before them still count.
        faulty_ = true;
        buffer_.resize(tail_);
    }
}

std::optional<ProbeRecord> ProbeRecordReader::Next() {
    if (start_ >= tail_) {
        return std::nullopt;
    }
    const std::size_t end = buffer_.find('\0', start_);
    if (end - start_ > maxRecordBytes_) {
        faulty_ = true;
        buffer_.clear();
        start_ = tail_ = 0;
        return std::nullopt;
    }
    const std::string_view text(buffer_.data() + start_, end - start_);
    start_ = end + 1;
    if (text.empty()) {
        return ProbeRecord{ProbeRecord::Kind::EndOfPath, {}, {}, {}};
    }
    if (text.front() == '.' && text.find('\t') == std::string_view::npos) {
        return ProbeRecord{ProbeRecord::Kind::Heartbeat, {}, {}, HeartbeatLimit(text.substr(1))};
    }
    return ParseLengthRecord(text);
}

ProbeRecord ParseLengthRecord(std::string_view text) {
    ProbeRecord record;
    const std::size_t tab = text.find('\t');
    const std::string_view number = text.substr(0, tab);
    record.path = tab == std::string_view::npos ? std::string() : std::string(text.substr(tab + 1));
    const bool plain = !number.empty() &&
                       number.find_first_not_of("0123456789.") == std::string_view::npos &&
                       number.find('.') == number.rfind('.');
    if (!plain) {
        return record;
    }
    // A single field of the display text is seconds.
    const ParsedDisplay parsed = ParseDisplayText(number);
    if (!parsed.failure) {
        try {
            record.length = DurationToSeconds(parsed.value);
        } catch (const ArithmeticError&) {
            record.length = Fixed4();
        }
    }
    return record;
}

}  // namespace kelvaron
