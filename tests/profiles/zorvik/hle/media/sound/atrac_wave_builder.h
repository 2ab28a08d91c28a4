#pragma once

// Hand-built RIFF/WAVE containers of ATRAC frames for the ATRAC tests and
// the fuzz seeds.

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::testing {

struct WaveSpec {
    std::uint16_t format_tag = 0xFFFE;  // 0x0270 ATRAC3, 0xFFFE ATRAC3plus
    std::uint16_t channels = 2;
    std::uint16_t block_align = 0x230;
    std::uint32_t frames = 4;                     // data chunk of frames × block_align bytes
    std::optional<std::uint32_t> fact_samples;    // a fact chunk
    std::uint32_t fact_offset = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;  // a smpl chunk with one loop
    std::uint32_t junk = 0;  // bytes of a chunk the reader skips, before the data
    std::uint8_t fill = 0;   // every byte of the frames
    std::string frame;       // when set: every frame, padded with zeros to the block align
};

// An ATRAC3plus frame that libavcodec decodes to 2048 samples of silence: a
// zero start bit, one mono (00) or stereo (01) channel unit of all-zero
// parameters (15 bits mono, 24 bits stereo), then the terminator 11. Found
// by trying, not taken from any reference.
inline std::string silent_atrac3plus_frame(std::uint32_t channels) {
    const std::string bits = channels == 1 ? "000" + std::string(15, '0') + "11" : "001" + std::string(24, '0') + "11";
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    }
    return bytes;
}

inline void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

inline std::string chunk(const char* id, const std::string& body) {
    std::string c(id, 4);
    put32(c, static_cast<std::uint32_t>(body.size()));
    c += body;
    if (body.size() & 1) c += '\0';
    return c;
}

inline std::string build_wave(const WaveSpec& w) {
    std::string fmt;
    put16(fmt, w.format_tag);
    put16(fmt, w.channels);
    put32(fmt, 44100);
    put32(fmt, 44100u * w.block_align / 2048u);
    put16(fmt, w.block_align);
    put16(fmt, 0);
    if (w.format_tag == 0x0270) {
        // cbSize 14, then the codec bytes: 1, samples per channel, joint
        // stereo twice, frame factor 1, 0.
        put16(fmt, 14);
        put16(fmt, 1);
        put32(fmt, 2048);
        put16(fmt, w.channels == 2 ? 1 : 0);
        put16(fmt, w.channels == 2 ? 1 : 0);
        put16(fmt, 1);
        put16(fmt, 0);
    } else {
        put16(fmt, 34);
        fmt += std::string(34, '\0');
    }
    std::string body = "WAVE" + chunk("fmt ", fmt);
    if (w.fact_samples) {
        std::string fact;
        put32(fact, *w.fact_samples);
        put32(fact, w.fact_offset);
        body += chunk("fact", fact);
    }
    if (w.loop) {
        std::string smpl(28, '\0');
        put32(smpl, 1);  // loop count
        put32(smpl, 0);
        put32(smpl, 0);  // cue id
        put32(smpl, 0);  // type
        put32(smpl, w.loop->first);
        put32(smpl, w.loop->second);
        put32(smpl, 0);
        put32(smpl, 0);
        body += chunk("smpl", smpl);
    }
    if (w.junk > 0) body += chunk("JUNK", std::string(w.junk, '\0'));
    std::string data(std::size_t{w.frames} * w.block_align, static_cast<char>(w.fill));
    if (!w.frame.empty()) {
        for (std::size_t f = 0; f < w.frames; ++f) {
            data.replace(f * w.block_align, std::min<std::size_t>(w.frame.size(), w.block_align), w.frame);
        }
    }
    body += chunk("data", data);
    std::string file = "RIFF";
    put32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

}  // namespace zorvik::testing
