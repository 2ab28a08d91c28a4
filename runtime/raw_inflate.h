#pragma once

#include "runtime/guest_memory.h"
#include "runtime/types.h"

namespace kestle {

inline constexpr u8 raw_deflate_complete = 0;
// No room left in the output capacity, or the output range is not mapped.
inline constexpr u8 raw_deflate_output_limit = 1;
// Bad block type, bad table description, invalid symbol, a distance before the
// start of the output, or a stream running past the end of mapped memory.
inline constexpr u8 raw_deflate_invalid = 2;

struct RawDeflateResult {
    u8 status = raw_deflate_complete;
    u32 written = 0;   // bytes written at the destination so far
    u32 consumed = 0;  // input bits read so far, rounded up to whole bytes
};

// Decompresses a raw DEFLATE stream (no zlib or gzip wrapper, no checksum)
// lying in guest memory at `src` into guest memory at `dst`. The source has no
// length: it ends where the DEFLATE data ends or where mapped memory ends. At
// most `dst_capacity` bytes are written. Malformed input ends with a status,
// never an exception; only faults of guest memory itself throw kestle::Error.
RawDeflateResult inflate_raw_deflate(GuestMemory& memory, u32 dst, u32 dst_capacity, u32 src);

}  // namespace kestle
