// The codecs of an Ogg logical stream: Vorbis, Opus and FLAC.
//
// In: the packets of one logical stream, its header packets in order, then
// the first bytes of its audio packets. Out: the codec's sample rate and
// Opus pre-skip, and the samples each audio packet adds to the granule
// position. Nothing of a packet is decoded beyond the few bits that say how
// many samples it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvaron {

// The samples at 48 kHz of an Opus packet, from its first two bytes.
std::optional<std::int64_t> OpusPacketSamples(std::span<const std::uint8_t> p);

class OggCodec {
public:
    // The bytes of an audio packet that PacketSamples needs at most.
    static constexpr std::size_t kAudioBytes = 16;

    // Reads the identification header, the stream's first packet; false for
    // a stream of another codec or a damaged header.
    bool Identify(std::span<const std::uint8_t> p);

    // Header packets of the stream, the identification header included.
    std::int64_t HeaderCount() const noexcept { return headers_; }
    std::int64_t Rate() const noexcept { return rate_; }
    // Samples at the start that the decoder drops (Opus).
    std::int64_t PreSkip() const noexcept { return preSkip_; }

    // Reads a later header packet (index 1 and on); false when it is not
    // one. The Vorbis setup header's modes say which packets are long blocks.
    bool ReadHeader(std::int64_t index, std::span<const std::uint8_t> p);

    // The samples an audio packet adds, from its first bytes (at most
    // kAudioBytes); nothing when they cannot be told.
    std::optional<std::int64_t> PacketSamples(std::span<const std::uint8_t> p);

private:
    enum class Kind : std::uint8_t { kVorbis, kOpus, kFlac };

    bool ReadVorbisModes(std::span<const std::uint8_t> p);
    std::optional<std::int64_t> VorbisSamples(std::uint8_t first);

    Kind kind_ = Kind::kVorbis;
    std::int64_t rate_ = 0;
    std::int64_t preSkip_ = 0;
    std::int64_t headers_ = 0;
    std::int64_t shortBlock_ = 0;
    std::int64_t longBlock_ = 0;
    std::int64_t previousBlock_ = 0;
    std::vector<bool> longModes_;
};

}  // namespace kelvaron
