#pragma once

// The game's movie pictures: a wrapper of libavcodec's H.264 decoder that
// turns one access unit into at most one 4:2:0 picture. Synchronous on the
// emulation thread: one decoding thread, low delay.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zorvik::movie {

// Three packed 8-bit planes; chroma is ((width + 1) / 2) × ((height + 1) / 2).
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool full_range = false;  // JPEG range instead of 16-235
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
};

inline std::uint32_t chroma_width(const Picture& p) { return (p.width + 1) / 2; }
inline std::uint32_t chroma_height(const Picture& p) { return (p.height + 1) / 2; }

class AvcDecoder {
public:
    AvcDecoder();
    ~AvcDecoder();
    AvcDecoder(AvcDecoder&&) noexcept;
    AvcDecoder& operator=(AvcDecoder&&) noexcept;

    // libavcodec has an H.264 decoder.
    static bool available();
    bool open();
    // One unit in, one picture out when the decoder has one ready.
    bool decode(std::span<const std::uint8_t> unit, Picture& out);
    // The pictures still held back, one per call, after the end of the
    // stream; until reset, decode refuses input.
    bool drain(Picture& out);
    void reset();
    void close();
    bool is_open() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace zorvik::movie
