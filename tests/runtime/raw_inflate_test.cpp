/*
 * Tests inflate_raw_deflate on guest memory by its status, the bytes it wrote and the bytes it
 * consumed. zlib supplies streams for the round trips; BitWriter builds those that must be
 * malformed or end at an exact bit, and DynamicBlock adds dynamic headers whose fields may
 * contradict each other. inflate_at copies a stream into guest RAM and decodes it, by default to
 * kDst. A test's decodes normally share one GuestMemory, so old output stays until it is
 * overwritten or zeroed. Some tests put the stream or the output against the end of RAM, where the
 * mapping has to stop the decoder.
 */
#include "runtime/raw_inflate.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/guest_memory.h"
#include "tests/runtime/deflate_test_streams.h"

namespace kestle {
namespace {

constexpr u32 kRamSize = 0x2000000;
constexpr u32 kRamEnd = 0x08000000 + kRamSize;
constexpr u32 kSrc = 0x08100000;
constexpr u32 kDst = 0x08800000;

using namespace deflate_test;

// Writes a DEFLATE bit stream: fields least significant bit first, Huffman
// codes most significant bit first.
class BitWriter {
public:
    void bits(u32 value, int n) {
        for (int i = 0; i < n; ++i) {
            put((value >> i) & 1);
        }
    }
    // Sends the top bit first, so code(6, 3) appends 1, 1, 0, where bits(6, 3) appends 0, 1, 1.
    void code(u32 code, int length) {
        for (int i = length - 1; i >= 0; --i) {
            put((code >> i) & 1);
        }
    }
    // A stored block's length fields start on a byte boundary, so this has to come between the
    // three header bits and LEN.
    void align() {
        while (count_ % 8 != 0) {
            put(0);
        }
    }
    void raw(std::span<const u8> data) {
        for (u8 b : data) {
            bits(b, 8);
        }
    }
    // Bytes a reader needs to have read everything written so far.
    u32 consumed() const { return static_cast<u32>((count_ + 7) / 8); }
    const Bytes& bytes() const { return bytes_; }

    // Fixed-code symbols (RFC 1951 3.2.6).
    void fixed_symbol(u32 symbol) {
        // The four ranges have codes of 8, 9, 7 and 8 bits. 'a' is 97 and gets 0x30 + 97 = 0x91 in
        // 8 bits; end of block, 256, is seven zero bits; 286 gets 0xC6 although no length belongs
        // to it.
        if (symbol < 144) {
            code(0x30 + symbol, 8);
        } else if (symbol < 256) {
            code(0x190 + symbol - 144, 9);
        } else if (symbol < 280) {
            code(symbol - 256, 7);
        } else {
            code(0xC0 + symbol - 280, 8);
        }
    }
    void fixed_literals(std::string_view text) {
        for (char c : text) {
            // The cast keeps a char above 127 from turning into a huge symbol where char is
            // signed.
            fixed_symbol(static_cast<u8>(c));
        }
    }
    // Takes the highest base not above the value and sends the rest as extra bits. Length 20 gives
    // l = 12 (base 19), so symbol 269 with (12 - 4) / 4 = 2 extra bits of value 1; distance 20
    // gives d = 8 (base 17) with 3 extra bits of value 3. Length must be 3 to 258 and distance 1
    // to 32768: a smaller value would run the search below index 0. The distance is not compared
    // with the output so far, which the error cases rely on.
    void fixed_match(u32 length, u32 distance) {
        static constexpr std::array<u32, 29> length_base = {
            3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr std::array<u32, 30> distance_base = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        u32 l = 28;
        while (length_base[l] > length) {
            --l;
        }
        fixed_symbol(257 + l);
        // Length 258 has its own symbol, 285, without extra bits, so the last index is an
        // exception to the formula.
        const int length_extra = (l < 8 || l == 28) ? 0 : static_cast<int>((l - 4) / 4);
        bits(length - length_base[l], length_extra);
        u32 d = 29;
        while (distance_base[d] > distance) {
            --d;
        }
        code(d, 5);
        bits(distance - distance_base[d], d < 4 ? 0 : static_cast<int>((d - 2) / 2));
    }

private:
    void put(u32 bit) {
        // A new byte starts as zero, so the OR below sets just the bits written and the unused
        // high bits of the last byte stay zero.
        if (count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        bytes_.back() = static_cast<u8>(bytes_.back() | (bit << (count_ % 8)));
        ++count_;
    }

    Bytes bytes_;
    u64 count_ = 0;
};

// Canonical codes of a list of code lengths (RFC 1951 3.2.2).
std::vector<u32> canonical_codes(std::span<const u8> lengths) {
    std::array<u32, 17> count{};
    for (u8 length : lengths) {
        ++count[length];
    }
    // Length 0 means an unused symbol. Left in the count, such symbols would push the first
    // one-bit code up.
    count[0] = 0;
    std::array<u32, 17> next{};
    u32 code = 0;
    for (int length = 1; length <= 16; ++length) {
        // The first code of a length follows the last one of the length before, with a zero bit
        // appended. Lengths {2, 1, 2} start at 0 for one bit and (0 + 1) << 1 = 2 for two bits,
        // which gives the codes 2, 0 and 3. Nothing checks for over-subscription, so the lengths
        // of a broken header still yield codes to write.
        code = (code + count[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<u32> codes(lengths.size());
    for (std::size_t j = 0; j < lengths.size(); ++j) {
        if (lengths[j] != 0) {
            codes[j] = next[lengths[j]]++;
        }
    }
    return codes;
}

class RawInflateTest : public ::testing::Test {
protected:
    std::unique_ptr<GuestMemory> memory = std::make_unique<GuestMemory>(kRamSize);

    void put(u32 address, std::span<const u8> data) { memory->copy_in(address, data); }

    Bytes read(u32 address, u32 size) {
        Bytes out(size);
        memory->copy_out(address, out);
        return out;
    }

    RawDeflateResult inflate_at(std::span<const u8> stream, u32 capacity, u32 src = kSrc,
                                u32 dst = kDst) {
        // Overwrites just the stream's own bytes; the rest of an earlier, longer stream stays in
        // RAM behind it.
        put(src, stream);
        return inflate_raw_deflate(*memory, dst, capacity, src);
    }
};

// first_block_type is the type field expected in the first block, which proves that zlib chose the
// coding the case is meant to cover.
struct RoundTrip {
    const char* name;
    Bytes data;
    int level;
    int strategy;
    u32 first_block_type;
};

TEST_F(RawInflateTest, RoundTripsZlibStoredFixedAndDynamicBlocks) {
    Bytes mixed = text_data(200000);
    const Bytes noise = random_data(60000, 3);
    // The noise hardly compresses, so zlib stores it between the compressed blocks of text.
    mixed.insert(mixed.begin() + 70000, noise.begin(), noise.end());
    const std::vector<RoundTrip> cases = {
        {"stored empty", {}, 0, Z_DEFAULT_STRATEGY, 0},
        {"stored over several blocks", random_data(150000, 1), 0, Z_DEFAULT_STRATEGY, 0},
        {"fixed text", text_data(20000), 6, Z_FIXED, 1},
        {"fixed single byte", {'a'}, 6, Z_FIXED, 1},
        {"fixed zeros with long matches", Bytes(100000, 0), 9, Z_FIXED, 1},
        {"dynamic text", text_data(50000), 9, Z_DEFAULT_STRATEGY, 2},
        {"dynamic blocks mixed with stored", mixed, 6, Z_DEFAULT_STRATEGY, 2},
        {"dynamic literals only", text_data(30000), 6, Z_HUFFMAN_ONLY, 2},
        {"dynamic run lengths", Bytes(70000, 0x5A), 6, Z_RLE, 2},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = zlib_deflate(c.data, c.level, c.strategy);
        ASSERT_FALSE(stream.empty());
        // Bit 0 of the first byte is the final-block flag; the two bits above it are the type.
        ASSERT_EQ((stream[0] >> 1) & 3, c.first_block_type);
        const u32 size = static_cast<u32>(c.data.size());
        const u8 guard = 0xA5;
        // The capacity is exactly the size of the data, so this byte is the first one outside the
        // output. For the empty case it sits at kDst itself.
        memory->store8(kDst + size, guard);

        const RawDeflateResult r = inflate_at(stream, size);
        EXPECT_EQ(r.status, raw_deflate_complete);
        EXPECT_EQ(r.written, size);
        EXPECT_EQ(r.consumed, stream.size());
        EXPECT_TRUE(read(kDst, size) == c.data);
        EXPECT_EQ(memory->load8(kDst + size), guard);
    }
}

TEST_F(RawInflateTest, DecodesTheSameWhenStoresTakeTheCheckedPath) {
    // KESTLE_WATCH_WRITE makes every translated-code store of a memory built
    // while it is set take the checked path; unparsable, it arms no watch.
    ::setenv("KESTLE_WATCH_WRITE", "not-a-number", 1);
    memory = std::make_unique<GuestMemory>(kRamSize);
    ::unsetenv("KESTLE_WATCH_WRITE");

    const Bytes data = text_data(30000);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE}) {
        SCOPED_TRACE(strategy);
        // The three strategies decode to the same bytes, so without this the output of the
        // previous round could hide one that wrote nothing.
        memory->zero(kDst, data.size());
        const Bytes stream = zlib_deflate(data, 9, strategy);
        const RawDeflateResult r = inflate_at(stream, static_cast<u32>(data.size()));
        EXPECT_EQ(r.status, raw_deflate_complete);
        EXPECT_EQ(r.written, data.size());
        EXPECT_TRUE(read(kDst, r.written) == data);
    }
}

// consumed counts the byte that holds the last bit read as a whole byte, as BitWriter::consumed()
// does.
struct Expected {
    const char* name;
    Bytes stream;
    u32 capacity;
    u8 status;
    u32 written;
    u32 consumed;
};

TEST_F(RawInflateTest, EndsHandBuiltStreamsWithTheirStatus) {
    // The fixed stream has 3 header bits and a 7-bit end of block, 10 bits and so 2 bytes. NLEN
    // must be the complement of LEN: for 3 that is 0xFFFC, so 0xFFFD is refused once the five
    // header bytes are read. A stored block that does not fit is refused before its first byte is
    // copied, so written stays 0.
    std::vector<Expected> cases = {
        {"stored final empty block", {0x01, 0x00, 0x00, 0xFF, 0xFF}, 16, 0, 0, 5},
        {"fixed final end of block only", {0x03, 0x00}, 16, 0, 0, 2},
        {"reserved block type", {0x07}, 16, 2, 0, 1},
        {"stored NLEN not the complement", {0x01, 0x03, 0x00, 0xFD, 0xFF, 'a', 'b', 'c'}, 16, 2, 0,
         5},
        {"stored block larger than the capacity", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 2,
         1, 0, 5},
    };
    {
        BitWriter w;  // non-final stored "ab", then a final fixed block
        w.bits(0, 1);
        w.bits(0, 2);
        w.align();
        w.bits(2, 16);
        // 0xFFFD is the complement of the length 2.
        w.bits(0xFFFD, 16);
        w.raw(Bytes{'a', 'b'});
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literals("c");
        // Distance 3 from the end of "abc" reaches back into the stored block, so output from an
        // earlier block must be usable. The result is "abcabca", 7 bytes.
        w.fixed_match(4, 3);
        w.fixed_symbol(256);
        cases.push_back({"stored then fixed with a match", w.bytes(), 16, 0, 7, w.consumed()});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literals("a");
        // One byte has been written, so distance 2 points before the start of the output. The
        // literal stays counted in written.
        w.fixed_match(3, 2);
        cases.push_back({"distance beyond the output", w.bytes(), 16, 2, 1, w.consumed()});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_match(3, 1);
        cases.push_back({"match before any output", w.bytes(), 16, 2, 0, w.consumed()});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literals("xy");
        // 286 has a fixed code but stands for no length, so the decoder can recognise the code and
        // must still refuse it.
        w.fixed_symbol(286);
        cases.push_back({"length symbol 286", w.bytes(), 16, 2, 2, w.consumed()});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literals("xy");
        w.fixed_symbol(257);
        // Written by hand because fixed_match cannot produce it: the five-bit code exists, but
        // distances end at symbol 29.
        w.code(30, 5);
        cases.push_back({"distance symbol 30", w.bytes(), 16, 2, 2, w.consumed()});
    }
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        const RawDeflateResult r = inflate_at(c.stream, c.capacity);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.written, c.written);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

TEST_F(RawInflateTest, StopsOneByteShortOfTheOutputAtTheLastSymbol) {
    {
        SCOPED_TRACE("last symbol a literal");
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literals("a");
        w.fixed_match(10, 1);
        w.fixed_literals("z");
        w.fixed_symbol(256);
        // With room for all 1 + 10 + 1 = 12 bytes the stream decodes, which shows that the
        // capacity alone stops the second run.
        ASSERT_EQ(inflate_at(w.bytes(), 12).written, 12u);

        // The first run left 'z' in byte 11, which the check for an untouched byte would otherwise
        // find.
        memory->zero(kDst, 16);
        const RawDeflateResult r = inflate_at(w.bytes(), 11);
        EXPECT_EQ(r.status, raw_deflate_output_limit);
        EXPECT_EQ(r.written, 11u);
        const Bytes expected = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 0};
        EXPECT_TRUE(read(kDst, 12) == expected);
    }
    {
        SCOPED_TRACE("last symbol a match");
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_literals("abc");
        w.fixed_match(9, 3);
        w.fixed_symbol(256);
        memory->zero(kDst, 16);
        // 3 + 9 = 12 bytes do not fit in 11. A match is refused as a whole, while literals are
        // written one by one, so written stays at 3.
        const RawDeflateResult r = inflate_at(w.bytes(), 11);
        EXPECT_EQ(r.status, raw_deflate_output_limit);
        EXPECT_EQ(r.written, 3u);
        // Nothing of the refused match reaches memory.
        const Bytes expected = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_TRUE(read(kDst, 12) == expected);
    }
    {
        SCOPED_TRACE("zlib stream");
        const Bytes data = text_data(40000);
        const Bytes stream = zlib_deflate(data, 9, Z_DEFAULT_STRATEGY);
        const RawDeflateResult r = inflate_at(stream, 39999);
        EXPECT_EQ(r.status, raw_deflate_output_limit);
        EXPECT_LE(r.written, 39999u);
        // What stopped the decoder is one symbol that did not fit, and a match is at most 258
        // bytes long, so fewer than 258 bytes of room are left.
        EXPECT_GT(r.written, 39999u - 258u);
        EXPECT_TRUE(read(kDst, r.written) == Bytes(data.begin(), data.begin() + r.written));
    }
}

TEST_F(RawInflateTest, RefusesOutputThatIsNotMapped) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_literals("abc");
    w.fixed_match(5, 3);
    w.fixed_symbol(256);

    // An unmapped destination ends as an output limit with nothing written, although the capacity
    // is ample.
    RawDeflateResult r = inflate_at(w.bytes(), 64, kSrc, 0x00001000);
    EXPECT_EQ(r.status, raw_deflate_output_limit);
    EXPECT_EQ(r.written, 0u);

    // Three literals fit before the end of RAM; the match would run past it.
    r = inflate_at(w.bytes(), 64, kSrc, kRamEnd - 4);
    EXPECT_EQ(r.status, raw_deflate_output_limit);
    EXPECT_EQ(r.written, 3u);
    EXPECT_TRUE(read(kRamEnd - 4, 3) == (Bytes{'a', 'b', 'c'}));
}

TEST_F(RawInflateTest, WritesAcrossTheVramMirrorEdge) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_literals("pq");
    w.fixed_match(6, 2);
    w.fixed_symbol(256);
    // The output starts three bytes before the end of the 2 MiB of VRAM. "pq" and the first byte
    // of the match fill them, and the other five bytes land at the start of VRAM, so the copy
    // crosses the edge both where it reads and where it writes.
    const RawDeflateResult r = inflate_at(w.bytes(), 8, kSrc, 0x041FFFFD);
    EXPECT_EQ(r.status, raw_deflate_complete);
    EXPECT_EQ(r.written, 8u);
    const std::vector<u8>& vram = memory->vram_bytes();
    EXPECT_EQ(std::string(vram.begin() + 0x1FFFFD, vram.end()), "pqp");
    EXPECT_EQ(std::string(vram.begin(), vram.begin() + 5), "qpqpq");
}

TEST_F(RawInflateTest, EndsWithInvalidWhenTheStreamRunsIntoUnmappedMemory) {
    {
        SCOPED_TRACE("non-final empty stored block at the end of RAM");
        // The block itself is valid but not the last one, so the decoder goes on to a block header
        // at the first address past RAM.
        const Bytes stream = {0x00, 0x00, 0x00, 0xFF, 0xFF};
        const RawDeflateResult r = inflate_at(stream, 16, kRamEnd - 5);
        EXPECT_EQ(r.status, raw_deflate_invalid);
        EXPECT_EQ(r.written, 0u);
        EXPECT_EQ(r.consumed, 5u);
    }
    {
        SCOPED_TRACE("stored block cut short by the end of RAM");
        // Here the copy has begun when the stream ends: of the three promised bytes, one is
        // written and counted.
        const Bytes stream = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a'};
        const RawDeflateResult r = inflate_at(stream, 16, kRamEnd - 6);
        EXPECT_EQ(r.status, raw_deflate_invalid);
        EXPECT_EQ(r.written, 1u);
        EXPECT_EQ(r.consumed, 6u);
    }
    const Bytes data = text_data(30000);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        const Bytes stream = zlib_deflate(data, 9, strategy);
        // Tries each cut up to 64 bytes and then takes wider steps, 2 bytes from 64 and 3 from
        // 128. Cut 0 puts the source right at the end of RAM. Because cut stays below
        // stream.size(), the end of the stream is always missing, and the capacity is the full
        // size, so the output limit cannot be what stops it.
        for (std::size_t cut = 0; cut < stream.size(); cut += 1 + cut / 64) {
            SCOPED_TRACE(cut);
            const u32 src = kRamEnd - static_cast<u32>(cut);
            const RawDeflateResult r =
                inflate_at(std::span(stream).first(cut), static_cast<u32>(data.size()), src);
            ASSERT_EQ(r.status, raw_deflate_invalid);
            ASSERT_LE(r.consumed, cut);
            ASSERT_LE(r.written, data.size());
            ASSERT_TRUE(read(kDst, r.written) == Bytes(data.begin(), data.begin() + r.written));
        }
    }
}

// A dynamic block written field by field, so that its header can be broken.
struct DynamicBlock {
    // The counts are written as they stand and not derived from the symbol list, so a case can
    // make them disagree. hlit must be at least 257, hdist 1 and hclen 4, or the subtractions in
    // write_header wrap.
    u32 hlit = 257;
    u32 hdist = 1;
    u32 hclen = 19;
    std::array<u8, 19> code_length_lengths{};
    std::vector<std::pair<u32, u32>> code_length_symbols;  // symbol, extra bits value

    void write_header(BitWriter& w) const {
        static constexpr std::array<u8, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(hlit - 257, 5);
        w.bits(hdist - 1, 5);
        w.bits(hclen - 4, 4);
        for (u32 k = 0; k < hclen; ++k) {
            // The lengths go out in the order fixed by the format, not by symbol number, and the
            // codes below come from the array indexed by symbol.
            w.bits(code_length_lengths[order[k]], 3);
        }
        const std::vector<u32> codes = canonical_codes(code_length_lengths);
        for (auto [symbol, extra] : code_length_symbols) {
            w.code(codes[symbol], code_length_lengths[symbol]);
            if (symbol >= 16) {
                // Symbol 16 repeats the previous length and has 2 extra bits; 17 and 18 are runs
                // of zeros with 3 and 7.
                w.bits(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
            }
        }
    }
};

// Every code-length symbol of length 5: an incomplete but usable code.
DynamicBlock block_with_lengths(const std::vector<u8>& literal, const std::vector<u8>& distance) {
    DynamicBlock b;
    b.hlit = static_cast<u32>(literal.size());
    b.hdist = static_cast<u32>(distance.size());
    // The 19 symbols get the codes 0 to 18 out of 32, so each length can be written directly,
    // without run symbols.
    b.code_length_lengths.fill(5);
    for (u8 l : literal) {
        b.code_length_symbols.push_back({l, 0});
    }
    for (u8 l : distance) {
        b.code_length_symbols.push_back({l, 0});
    }
    return b;
}

TEST_F(RawInflateTest, ChecksTheTablesOfDynamicBlocks) {
    // Literal code: 'A' and end of block with one bit each; optionally 257 too.
    std::vector<u8> two(257, 0);
    // The shorter list gives 'A' the code 0 and end of block the code 1. The longer one gives 'A'
    // 0, end of block 10 and 257 11, so {3, 2} in a body is a match of length 3.
    two['A'] = 1;
    two[256] = 1;
    std::vector<u8> three(258, 0);
    three['A'] = 1;
    three[256] = 2;
    three[257] = 2;

    struct Case {
        const char* name;
        DynamicBlock block;
        std::vector<std::pair<u32, int>> body;  // code, length
        u8 status;
        u32 written;
    };
    std::vector<Case> cases;
    // A single distance length of 0 is allowed as long as the block has no match. The next case
    // has one, and fails at the distance after writing 'A'.
    cases.push_back({"literals with an empty distance code",
                     block_with_lengths(two, {0}),
                     {{0, 1}, {0, 1}, {0, 1}, {1, 1}},
                     raw_deflate_complete,
                     3});
    cases.push_back({"a match with an empty distance code",
                     block_with_lengths(three, {0}),
                     {{0, 1}, {3, 2}},
                     raw_deflate_invalid,
                     1});
    {
        DynamicBlock b = block_with_lengths(two, {1});
        // The field can hold 287, but literal and length symbols end at 285, so at most 286
        // lengths may be announced.
        b.hlit = 287;
        cases.push_back({"HLIT above 286", b, {}, raw_deflate_invalid, 0});
    }
    {
        DynamicBlock b = block_with_lengths(two, {1});
        b.code_length_lengths.fill(0);
        cases.push_back({"code-length code without symbols", b, {}, raw_deflate_invalid, 0});
    }
    {
        DynamicBlock b = block_with_lengths(two, {1});
        // Three one-bit codes where two exist; the other symbols keep their five bits.
        b.code_length_lengths[0] = 1;
        b.code_length_lengths[1] = 1;
        b.code_length_lengths[2] = 1;
        cases.push_back({"over-subscribed code-length code", b, {}, raw_deflate_invalid, 0});
    }
    {
        DynamicBlock b = block_with_lengths(two, {1});
        // Symbol 16 comes first, so there is no length yet that it could repeat.
        b.code_length_symbols.insert(b.code_length_symbols.begin(), {16, 0});
        cases.push_back({"repeat without a previous length", b, {}, raw_deflate_invalid, 0});
    }
    {
        DynamicBlock b = block_with_lengths(two, {1});
        b.code_length_symbols.pop_back();
        b.code_length_symbols.push_back({18, 0});  // 11 zeros where one entry is left
        cases.push_back({"run past the last length", b, {}, raw_deflate_invalid, 0});
    }
    {
        std::vector<u8> no_end = two;
        no_end[256] = 0;
        // 'B' takes the place of end of block, so the code stays complete and the missing 256 is
        // the one thing wrong with it.
        no_end['B'] = 1;
        cases.push_back({"end of block without a code", block_with_lengths(no_end, {1}), {},
                         raw_deflate_invalid, 0});
    }
    {
        std::vector<u8> over = two;
        over['B'] = 1;
        cases.push_back({"over-subscribed literal code", block_with_lengths(over, {1}), {},
                         raw_deflate_invalid, 0});
    }
    {
        std::vector<u8> distances(30, 0);
        distances[0] = 1;
        distances[1] = 1;
        distances[2] = 1;
        cases.push_back({"over-subscribed distance code", block_with_lengths(two, distances), {},
                         raw_deflate_invalid, 0});
    }
    {
        // 'A' has the only one-bit code; bit pattern 1 is not a code at all.
        std::vector<u8> incomplete(257, 0);
        incomplete['A'] = 1;
        // 'A' is 0 and end of block is 10, which leaves 11 unassigned. Since 'A' is decoded first,
        // the table itself is accepted, and the error comes when those bits are read.
        incomplete[256] = 2;
        cases.push_back({"bits that are no code of an incomplete code",
                         block_with_lengths(incomplete, {1}),
                         {{0, 1}, {3, 2}},
                         raw_deflate_invalid,
                         1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.block.write_header(w);
        // Cases refused at the header have an empty body, so their stream ends with the code
        // lengths.
        for (auto [code, length] : c.body) {
            w.code(code, length);
        }
        const RawDeflateResult r = inflate_at(w.bytes(), 64);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.written, c.written);
        if (c.written > 0) {
            EXPECT_EQ(memory->load8(kDst), 'A');
        }
    }
}

}  // namespace
}  // namespace kestle
