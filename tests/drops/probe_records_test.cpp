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
            return "beat";
        case ProbeRecord::Kind::Length:
            return ToFixedText(r.length) + " " + r.path;
    }
    return "?";
}

// The same stream fed in pieces of every size reads the same.
TEST(ProbeRecordReader, ReadsRecordsWhateverThePieces) {
    using namespace std::string_literals;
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
            while (const auto record = reader.Next()) {
                got.push_back(Describe(*record));
            }
        }
        ASSERT_EQ(got, expected) << "pieces of " << piece;
        EXPECT_TRUE(reader.HasPartialRecord());
    }
}

TEST(ParseLengthRecord, ALengthThatDoesNotReadIsZero) {
    for (const char* text : {"-5.0000\t/a", "abc\t/a", "1.2.3\t/a", "\t/a", "1e5\t/a",
                             "99999999999999999999999\t/a"}) {
        const ProbeRecord record = ParseLengthRecord(text);
        EXPECT_EQ(record.length, Fixed4()) << text;
        EXPECT_EQ(record.path, "/a") << text;
    }
    EXPECT_EQ(ParseLengthRecord("3725.5000\t/x").length, Fixed4::FromRaw(37'255'000));
    EXPECT_EQ(ParseLengthRecord("7.0000").path, "");
}

}  // namespace
}  // namespace kelvaron
