#pragma once

// A small wrapper of libavcodec's ATRAC3 and ATRAC3plus decoders: one coded
// frame in, interleaved 16-bit stereo out. Used by the ATRAC module and by
// movie audio. Emulation thread only.

#include <cstdint>
#include <memory>
#include <span>

namespace zorvik::audio {

enum class AtracCodec : std::uint32_t { atrac3 = 0, atrac3plus = 1 };

// Samples per channel of one coded frame.
constexpr std::uint32_t atrac_frame_samples(AtracCodec codec) { return codec == AtracCodec::atrac3 ? 1024 : 2048; }

class AtracDecoder {
public:
    AtracDecoder();
    ~AtracDecoder();
    AtracDecoder(const AtracDecoder&) = delete;
    AtracDecoder& operator=(const AtracDecoder&) = delete;

    // Whether ATRAC decoding is built in.
    static bool available();

    // (Re)opens: 1 or 2 channels, a non-zero block align, and for ATRAC3 the
    // 14 codec bytes of the fmt chunk. False when libavcodec refuses.
    bool open(AtracCodec codec, std::uint32_t channels, std::uint32_t block_align,
              std::span<const std::uint8_t> extradata);
    // One coded frame into `out` (2 × atrac_frame_samples(codec()) values,
    // left and right; a mono stream fills both). Returns the samples per
    // channel written, 0 on any failure.
    std::uint64_t decode(std::span<const std::uint8_t> frame, std::int16_t* out);
    // Forgets the decoder's history (before a jump).
    void reset();
    bool is_open() const;
    AtracCodec codec() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace zorvik::audio
