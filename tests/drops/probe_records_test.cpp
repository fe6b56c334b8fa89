/*
 * Checks how a byte stream from a helper is cut into records and how lengths are parsed. Each
 * record ends with a NUL: a length, a tab and a path, a full stop with an optional time limit, or
 * nothing at all for the end of a path. Bytes go in through Feed, Next is called until it returns
 * nothing, and an unfinished record waits in the reader. Past the size limit the reader turns
 * faulty and yields no more records.
 */
#include "drops/probe_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

std::string Describe(const ProbeRecord& r) {
    switch (r.kind) {
        case ProbeRecord::Kind::EndOfPath:
            return "end";
        case ProbeRecord::Kind::Heartbeat:
            // A missing limit prints without a number, so it cannot be mistaken for a limit of 0.
            return r.timeLimit ? "beat " + std::to_string(r.timeLimit->count()) : "beat";
        case ProbeRecord::Kind::Length:
            return ToFixedText(r.length) + " " + r.path;
    }
    return "?";
}

// The same stream fed in pieces of every size reads the same.
TEST(ProbeRecordReader, ReadsRecordsWhateverThePieces) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs that a plain C string would end at. The literal is split after
    // each NUL because \0 followed by 30 would be read as the octal escape \030.
    const std::string stream =
        "90.0000\t/m/a.wav\0"s
        "0.0000\t/m/Sub\0"s
        ".\0"s
        "30.5000\t/m/Sub/b\tc\xE9.wav\0"s
        "\0"s
        "12.3"s;  // not ended yet
    const std::vector<std::string> expected = {"90.0000 /m/a.wav", "0.0000 /m/Sub", "beat",
                                               "30.5000 /m/Sub/b\tc\xE9.wav", "end"};
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        ProbeRecordReader reader;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Feed(std::string_view(stream).substr(at, piece));
            // One piece can finish several records, so the reader is drained before the next
            // piece.
            while (const auto record = reader.Next()) {
                got.push_back(Describe(*record));
            }
        }
        ASSERT_EQ(got, expected) << "pieces of " << piece;
        EXPECT_TRUE(reader.HasPartialRecord());
    }
}

TEST(ProbeRecordReader, AHeartbeatMayNameATimeLimitInWholeSeconds) {
    using namespace std::string_literals;
    ProbeRecordReader reader;
    // The value 999999999 is cut to 86400, while ten digits count as no limit at all, like 2x and
    // -3.
    reader.Feed(".\0.27\0.0\0.2x\0.-3\0.999999999\0.1234567890\0"s);
    std::vector<std::string> got;
    while (const auto record = reader.Next()) {
        got.push_back(Describe(*record));
    }
    // Anything but digits names no limit; a day at most.
    EXPECT_EQ(got, (std::vector<std::string>{"beat", "beat 27", "beat 0", "beat", "beat",
                                             "beat 86400", "beat"}));
}

// No working helper writes a longer record than a path of the longest kind
// with its length text: one that does is faulty, and the reader keeps no more
// than a record's worth of it, however much comes.
TEST(ProbeRecordReader, ARecordLongerThanAnyHelperWritesMakesTheStreamFaulty) {
    using namespace std::string_literals;
    constexpr std::size_t kMax = 100;
    // The prefix takes 7 bytes, so the record is exactly 100 bytes without its NUL, the longest
    // one accepted.
    const std::string longest = "1.0000\t" + std::string(kMax - 7, 'p');
    const struct {
        const char* what;
        std::string stream;
        std::size_t repeat;  // of the stream's last piece
        std::vector<std::string> records;
        bool faulty;
    } cases[] = {
        {"the longest record",
         "1.0000\t/a\0"s + longest + "\0"s,
         1,
         {"1.0000 /a", "1.0000 " + longest.substr(7)},
         false},
        {"one byte more, ended", "1.0000\t/a\0"s + longest + "p\0\0"s, 1, {"1.0000 /a"}, true},
        {"bytes without end", "1.0000\t/a\0"s + "y\n", 1'000'000, {"1.0000 /a"}, true},
        {"after a fault nothing counts", "x"s + longest + "\0\0"s, 1, {}, true},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            ProbeRecordReader reader(kMax);
            std::vector<std::string> got;
            std::size_t mostHeld = 0;
            const auto feed = [&](std::string_view bytes) {
                for (std::size_t at = 0; at < bytes.size(); at += piece) {
                    reader.Feed(bytes.substr(at, piece));
                    // Measured between Feed and Next, before finished records are taken out of the
                    // buffer.
                    mostHeld = std::max(mostHeld, reader.Buffered());
                    while (const auto record = reader.Next()) {
                        got.push_back(Describe(*record));
                    }
                }
            };
            // Starts the search before the final byte, so a closing NUL is not the one found. In
            // the stream without an end the last NUL is at index 9, the split falls at 10, and
            // only the two bytes after it are repeated.
            const std::size_t lastNul = c.stream.rfind('\0', c.stream.size() - 2);
            const std::size_t split = c.repeat > 1 ? lastNul + 1 : c.stream.size();
            feed(std::string_view(c.stream).substr(0, split));
            for (std::size_t i = 1; i < c.repeat && !reader.Faulty(); ++i) {
                feed(std::string_view(c.stream).substr(split));
            }
            EXPECT_EQ(got, c.records) << c.what << ", pieces of " << piece;
            EXPECT_EQ(reader.Faulty(), c.faulty) << c.what << ", pieces of " << piece;
            EXPECT_LE(mostHeld, 2 * kMax + piece) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(ProbeRecordReader, TheLongestRecordIsThatOfTheLongestPathAHelperCanName) {
    // "-922337203685477.5808", a tab, a folder of PATH_MAX - 1 bytes, "/", a
    // name of NAME_MAX.
    EXPECT_EQ(LongestProbeRecord(0), 21u + 1 + 4095 + 1 + 255);
    EXPECT_EQ(LongestProbeRecord(100'000), 21u + 1 + 100'000);  // a dropped path is echoed
}

TEST(ParseLengthRecord, ALengthThatDoesNotReadIsZero) {
    // The path survives a length that cannot be read; the last text has too many digits for
    // Fixed4.
    for (const char* text : {"-5.0000\t/a", "abc\t/a", "1.2.3\t/a", "\t/a", "1e5\t/a",
                             "99999999999999999999999\t/a"}) {
        const ProbeRecord record = ParseLengthRecord(text);
        EXPECT_EQ(record.length, Fixed4()) << text;
        EXPECT_EQ(record.path, "/a") << text;
    }
    // Raw values count ten-thousandths: 3725.5 x 10000 = 37255000.
    EXPECT_EQ(ParseLengthRecord("3725.5000\t/x").length, Fixed4::FromRaw(37'255'000));
    EXPECT_EQ(ParseLengthRecord("7.0000").path, "");
}

}  // namespace
}  // namespace kelvaron
