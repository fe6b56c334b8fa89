// Machine mode's output (kelvaron-probe -0), read by the window's helper
// client: NUL-ended records, flushed whenever the writer pauses.
//
// In: lengths and input ends in walk order, pauses with the measurement that
// holds up the output. Out: "<seconds>\t<path bytes>\0" per accounted path,
// "\0" after each input path's records, and heartbeats ".\0" or
// ".<limit seconds>\0" while an input path is unfinished and nothing else was
// written for a while.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "duration/fixed4.h"
#include "probe/ordered_map.h"

namespace kelvaron {

// The record of one accounted path: "<length with four decimals>\t<path>\0".
std::string LengthRecord(Fixed4 length, std::string_view path);

// A heartbeat goes out when nothing else was written for this long; the
// writer looks every 0.1 s, so the reader hears something every second.
inline constexpr std::chrono::milliseconds kHeartbeatInterval{500};
// How long the measurement that holds up the output may overrun its time
// limit before the heartbeats stop.
inline constexpr std::chrono::seconds kHeartbeatGrace{5};

// Whether a heartbeat is due now: an input path is unfinished, nothing was
// written for interval, and the head-of-line measurement (if one runs) has not
// overrun its time limit by more than kHeartbeatGrace. A helper stuck in a
// read that never returns thus goes silent, and its reader can tell it from
// one that is merely slow.
bool HeartbeatDue(std::chrono::steady_clock::duration silentFor, bool inputPending,
                  const std::optional<HeadOfLine>& head,
                  std::chrono::steady_clock::duration interval = kHeartbeatInterval) noexcept;

// The heartbeat record: "." and, while a measurement with a time limit holds
// up the output, that limit in whole seconds (rounded up), ended by a NUL:
// ".\0", ".27\0". The reader can then tell a measurement that is merely long
// from a helper that sends heartbeats and gets nowhere.
std::string HeartbeatRecord(const std::optional<HeadOfLine>& head);

class RecordWriter final : public OrderedOutput {
public:
    RecordWriter(std::FILE* out, std::chrono::steady_clock::duration heartbeatInterval);

    // A path that could not be read is recorded as 0, as one that is not
    // media: the window tells the two apart no more than the text it follows.
    void Write(std::string_view path, const Measurement& measured) override;
    void WriteEndOfInput() override;
    void Pause(std::size_t written, std::size_t known, bool walkDone, bool inputPending,
               const std::optional<HeadOfLine>& head) override;
    bool Failed() const override { return failure_ != 0; }

    void Flush();
    // The errno of the first failed write or flush; 0 if none.
    int Failure() const noexcept { return failure_; }

private:
    void Put(std::string_view record);

    std::FILE* const out_;
    const std::chrono::steady_clock::duration heartbeatInterval_;
    std::chrono::steady_clock::time_point lastRecord_;
    int failure_ = 0;
};

}  // namespace kelvaron
