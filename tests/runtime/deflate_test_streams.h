/*
 * Provides zlib as the yardstick for raw DEFLATE: one helper compresses bytes, another expands
 * them and reports how far it got, and two generators supply input that repeats exactly for the
 * same arguments. Failures in zlib's setup surface as gtest expectations in the calling test.
 */
#pragma once

// Reference streams for the inflater tests: zlib's raw DEFLATE (window bits
// -15, as Python's zlib with wbits -15) and deterministic sample data.

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "runtime/types.h"

namespace kestle::deflate_test {

using Bytes = std::vector<u8>;

inline Bytes zlib_deflate(std::span<const u8> data, int level, int strategy) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // One deflate call with Z_FINISH produces the whole stream, so the buffer must hold the worst
    // case up front; with less room the call would not return Z_STREAM_END.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct ZlibInflate {
    bool complete = false;
    Bytes output;
    // Input bytes read up to the end of the stream; bytes after the final block are not counted.
    u64 consumed = 0;
};

inline ZlibInflate zlib_inflate(std::span<const u8> data, u32 capacity) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    ZlibInflate result;
    result.output.resize(capacity);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = result.output.data();
    stream.avail_out = capacity;
    // Output beyond capacity or input cut short ends without Z_STREAM_END. complete is then false
    // and output keeps just the bytes written so far.
    result.complete = inflate(&stream, Z_FINISH) == Z_STREAM_END;
    result.output.resize(stream.total_out);
    result.consumed = stream.total_in;
    inflateEnd(&stream);
    return result;
}

inline Bytes text_data(std::size_t size) {
    static const char* words[] = {"hunter ", "great ", "sword ", "village ", "quest ",
                                  "armor ",  "felyne ", "the ",  "of ",      "and "};
    // The fixed seed and plain modulo give the same text with any standard library, which the
    // distribution classes do not promise.
    std::mt19937 rng(7);
    Bytes out;
    while (out.size() < size) {
        const char* w = words[rng() % 10];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    // The last word may overshoot, so the text is cut to exactly size bytes.
    out.resize(size);
    return out;
}

inline Bytes random_data(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (u8& b : out) {
        b = static_cast<u8>(rng());
    }
    return out;
}

}  // namespace kestle::deflate_test
