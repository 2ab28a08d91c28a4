#pragma once

#include <string>

#include "runtime/types.h"

// Text helpers and switches shared by the GE front end's own files.
namespace zorvik::gpu::trace {

// Lower-case hexadecimal without leading zeros, as every GE trace prints.
std::string hex(kestle::u64 value);

// Repeated failures are logged on the 1st, 301st, 601st... occurrence.
bool log_this_time(kestle::u64& occurrences);

// Switches read once per process; set means the variable exists.
bool material();     // ZORVIK_TRACE_MATERIAL
bool lighting();     // ZORVIK_TRACE_LIGHTING
bool fb_textures();  // ZORVIK_TRACE_FB_TEXTURES

}  // namespace zorvik::gpu::trace
