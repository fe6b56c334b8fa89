#include "drops/probe_records.h"

#include "duration/duration.h"
#include "duration/duration_text.h"

namespace kelvaron {

void ProbeRecordReader::Feed(std::string_view bytes) {
    // What was read is dropped now and then, so the buffer does not grow with
    // a long drop.
    if (start_ > 0 && start_ * 2 > buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<ProbeRecord> ProbeRecordReader::Next() {
    const std::size_t end = buffer_.find('\0', start_);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view text(buffer_.data() + start_, end - start_);
    start_ = end + 1;
    if (text.empty()) {
        return ProbeRecord{ProbeRecord::Kind::EndOfPath, {}, {}};
    }
    if (text == ".") {
        return ProbeRecord{ProbeRecord::Kind::Heartbeat, {}, {}};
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
