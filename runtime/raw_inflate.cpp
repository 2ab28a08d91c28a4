#include "runtime/raw_inflate.h"

#include <array>
#include <cstddef>
#include <vector>

namespace kestle {
namespace {

constexpr int kMaxCodeLength = 15;
constexpr std::size_t kMaxLiteralCodes = 286;
constexpr std::size_t kFixedLiteralCodes = 288;
constexpr std::size_t kDistanceCodes = 32;
constexpr u32 kEndOfBlock = 256;

constexpr std::array<u16, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                             15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<u8, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<u16, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<u8, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<u8, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: how many codes each length has and the symbols in
// code order. Codes of one length are consecutive, so a code read most
// significant bit first is found by its offset from the first code of its length.
struct HuffmanTable {
    std::array<u16, kMaxCodeLength + 1> count{};
    std::vector<u16> symbols;
    int max_length = 0;  // 0: a code without symbols
};

enum class Build { ok, empty, failed };

Build build_table(HuffmanTable& table, const u8* lengths, std::size_t n) {
    table = HuffmanTable{};
    for (std::size_t j = 0; j < n; ++j) {
        if (lengths[j] > kMaxCodeLength) {
            return Build::failed;
        }
        ++table.count[lengths[j]];
    }
    table.count[0] = 0;
    for (int length = kMaxCodeLength; length > 0; --length) {
        if (table.count[length] != 0) {
            table.max_length = length;
            break;
        }
    }
    if (table.max_length == 0) {
        return Build::empty;
    }
    // Over-subscribed codes are ambiguous; incomplete ones only leave some bit
    // patterns undecodable, which the decoder reports when it meets them.
    int left = 1;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        left = 2 * left - table.count[length];
        if (left < 0) {
            return Build::failed;
        }
    }
    std::array<u16, kMaxCodeLength + 2> offset{};
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        offset[length + 1] = static_cast<u16>(offset[length] + table.count[length]);
    }
    table.symbols.resize(offset[kMaxCodeLength + 1]);
    for (std::size_t j = 0; j < n; ++j) {
        if (lengths[j] != 0) {
            table.symbols[offset[lengths[j]]++] = static_cast<u16>(j);
        }
    }
    return Build::ok;
}

struct FixedTables {
    HuffmanTable literal;
    HuffmanTable distance;

    FixedTables() {
        std::array<u8, kFixedLiteralCodes> lengths{};
        for (std::size_t j = 0; j < kFixedLiteralCodes; ++j) {
            lengths[j] = j < 144 ? 8 : j < 256 ? 9 : j < 280 ? 7 : 8;
        }
        build_table(literal, lengths.data(), lengths.size());
        std::array<u8, kDistanceCodes> distance_lengths{};
        distance_lengths.fill(5);
        build_table(distance, distance_lengths.data(), distance_lengths.size());
    }
};

const FixedTables& fixed_tables() {
    static const FixedTables tables;
    return tables;
}

class Inflater {
public:
    Inflater(GuestMemory& memory, u32 dst, u32 dst_capacity, u32 src)
        : memory_(memory),
          view_(memory.aot_fast_view()),
          dst_(dst),
          capacity_(dst_capacity),
          src_(src) {}

    RawDeflateResult run() {
        result_.status = inflate_blocks();
        result_.consumed = static_cast<u32>((bits_consumed_ + 7) / 8);
        return result_;
    }

private:
    // Each step returns true to go on; false means the call ends with status_.
    u8 inflate_blocks() {
        for (;;) {
            u32 final_block = 0;
            u32 type = 0;
            if (!read_bits(1, final_block) || !read_bits(2, type)) {
                return status_;
            }
            bool ok = false;
            switch (type) {
                case 0: ok = stored_block(); break;
                case 1: ok = huffman_block(fixed_tables().literal, fixed_tables().distance); break;
                case 2: ok = dynamic_block(); break;
                default: return raw_deflate_invalid;
            }
            if (!ok) {
                return status_;
            }
            if (final_block != 0) {
                return raw_deflate_complete;
            }
        }
    }

    bool stored_block() {
        drop_to_byte_boundary();
        u32 length = 0;
        u32 complement = 0;
        if (!read_bits(16, length) || !read_bits(16, complement)) {
            return false;
        }
        if (complement != (~length & 0xFFFF)) {
            return fail(raw_deflate_invalid);
        }
        if (!output_fits(length)) {
            return fail(raw_deflate_output_limit);
        }
        for (u32 k = 0; k < length; ++k) {
            u32 byte = 0;
            if (!read_bits(8, byte)) {
                return false;
            }
            view_.aot_store8(dst_ + result_.written, static_cast<u8>(byte));
            ++result_.written;
        }
        return true;
    }

    bool dynamic_block() {
        u32 hlit = 0;
        u32 hdist = 0;
        u32 hclen = 0;
        if (!read_bits(5, hlit)) {
            return false;
        }
        hlit += 257;
        if (hlit > kMaxLiteralCodes) {
            return fail(raw_deflate_invalid);
        }
        if (!read_bits(5, hdist) || !read_bits(4, hclen)) {
            return false;
        }
        hdist += 1;
        hclen += 4;

        std::array<u8, kCodeLengthOrder.size()> code_length_lengths{};
        for (u32 k = 0; k < hclen; ++k) {
            u32 length = 0;
            if (!read_bits(3, length)) {
                return false;
            }
            code_length_lengths[kCodeLengthOrder[k]] = static_cast<u8>(length);
        }
        HuffmanTable code_lengths;
        if (build_table(code_lengths, code_length_lengths.data(), code_length_lengths.size()) !=
            Build::ok) {
            return fail(raw_deflate_invalid);
        }

        std::array<u8, kMaxLiteralCodes + kDistanceCodes> lengths{};
        const u32 total = hlit + hdist;
        u32 index = 0;
        while (index < total) {
            u32 symbol = 0;
            if (!decode(code_lengths, symbol)) {
                return false;
            }
            if (symbol < 16) {
                lengths[index++] = static_cast<u8>(symbol);
                continue;
            }
            u8 value = 0;
            u32 repeat = 0;
            if (symbol == 16) {
                if (index == 0) {
                    return fail(raw_deflate_invalid);
                }
                value = lengths[index - 1];
                if (!read_bits(2, repeat)) {
                    return false;
                }
                repeat += 3;
            } else if (symbol == 17) {
                if (!read_bits(3, repeat)) {
                    return false;
                }
                repeat += 3;
            } else if (symbol == 18) {
                if (!read_bits(7, repeat)) {
                    return false;
                }
                repeat += 11;
            } else {
                return fail(raw_deflate_invalid);
            }
            if (repeat > total - index) {
                return fail(raw_deflate_invalid);
            }
            for (u32 k = 0; k < repeat; ++k) {
                lengths[index++] = value;
            }
        }

        if (lengths[kEndOfBlock] == 0) {
            return fail(raw_deflate_invalid);
        }
        HuffmanTable literal;
        if (build_table(literal, lengths.data(), hlit) != Build::ok) {
            return fail(raw_deflate_invalid);
        }
        // A block of literals only may describe its distance code with no
        // symbols at all (RFC 1951 3.2.7); only a match in it is invalid.
        HuffmanTable distance;
        if (build_table(distance, lengths.data() + hlit, hdist) == Build::failed) {
            return fail(raw_deflate_invalid);
        }
        return huffman_block(literal, distance);
    }

    bool huffman_block(const HuffmanTable& literal, const HuffmanTable& distance) {
        for (;;) {
            u32 symbol = 0;
            if (!decode(literal, symbol)) {
                return false;
            }
            if (symbol < kEndOfBlock) {
                if (!output_fits(1)) {
                    return fail(raw_deflate_output_limit);
                }
                view_.aot_store8(dst_ + result_.written, static_cast<u8>(symbol));
                ++result_.written;
                continue;
            }
            if (symbol == kEndOfBlock) {
                return true;
            }
            const u32 length_code = symbol - 257;
            if (length_code >= kLengthBase.size()) {
                return fail(raw_deflate_invalid);
            }
            u32 extra = 0;
            if (!read_bits(kLengthExtra[length_code], extra)) {
                return false;
            }
            const u32 length = kLengthBase[length_code] + extra;

            if (distance.max_length == 0) {
                return fail(raw_deflate_invalid);
            }
            u32 distance_code = 0;
            if (!decode(distance, distance_code)) {
                return false;
            }
            if (distance_code >= kDistanceBase.size()) {
                return fail(raw_deflate_invalid);
            }
            if (!read_bits(kDistanceExtra[distance_code], extra)) {
                return false;
            }
            const u32 back = kDistanceBase[distance_code] + extra;
            if (back == 0 || back > result_.written) {
                return fail(raw_deflate_invalid);
            }
            if (!output_fits(length)) {
                return fail(raw_deflate_output_limit);
            }
            const u32 at = dst_ + result_.written;
            memory_.aot_copy_lz_match(at, at - back, length);
            result_.written += length;
        }
    }

    // Reads a code most significant bit first, one bit at a time, which is the
    // order in which DEFLATE packs Huffman codes into its LSB-first bit stream.
    bool decode(const HuffmanTable& table, u32& symbol) {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1;; ++length) {
            u32 bit = 0;
            if (!read_bits(1, bit)) {
                return false;
            }
            code |= static_cast<int>(bit);
            if (length > table.max_length) {
                return fail(raw_deflate_invalid);
            }
            const int count = table.count[length];
            if (code - first < count) {
                symbol = table.symbols[index + code - first];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
    }

    // True when `length` more bytes fit in the capacity and are all mapped
    // (an empty stored block fits anywhere).
    bool output_fits(u32 length) const {
        return capacity_ - result_.written >= length &&
               (length == 0 || memory_.contains(dst_ + result_.written, length));
    }

    bool read_bits(int n, u32& out) {
        while (fill_ < n) {
            // The source has no length of its own: it ends where mapped memory
            // ends, and the index may not wrap around the address space.
            const u32 address = src_ + static_cast<u32>(fetched_);
            if (fetched_ > 0xFFFFFFFFull || !memory_.contains(address, 1)) {
                return fail(raw_deflate_invalid);
            }
            buffer_ |= static_cast<u64>(view_.aot_load8(address)) << fill_;
            fill_ += 8;
            ++fetched_;
        }
        out = static_cast<u32>(buffer_ & ((u64{1} << n) - 1));
        buffer_ >>= n;
        fill_ -= n;
        bits_consumed_ += static_cast<u64>(n);
        return true;
    }

    void drop_to_byte_boundary() {
        const int n = fill_ & 7;
        buffer_ >>= n;
        fill_ -= n;
        bits_consumed_ += static_cast<u64>(n);
    }

    bool fail(u8 status) {
        status_ = status;
        return false;
    }

    GuestMemory& memory_;
    GuestMemory::AotFastView view_;
    const u32 dst_;
    const u32 capacity_;
    const u32 src_;
    RawDeflateResult result_{};
    u8 status_ = raw_deflate_invalid;
    u64 fetched_ = 0;
    u64 buffer_ = 0;
    int fill_ = 0;
    u64 bits_consumed_ = 0;
};

}  // namespace

RawDeflateResult inflate_raw_deflate(GuestMemory& memory, u32 dst, u32 dst_capacity, u32 src) {
    return Inflater(memory, dst, dst_capacity, src).run();
}

}  // namespace kestle
