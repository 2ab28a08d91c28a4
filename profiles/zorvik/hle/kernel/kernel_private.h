#pragma once

// Shared by the kernel's own source files only.

#include <cstdint>

#include "runtime/cpu_context.h"

namespace zorvik::kernel_detail {

// ZORVIK_TRACE_KERNEL, read once: "[kernel] " lines on the error stream.
bool trace_on();

// ZORVIK_NO_RENDER, read once: no window, so nothing is paced or sped up.
bool no_render();

// MIPS register numbers the kernel reads and writes.
inline constexpr std::uint32_t reg_v0 = 2;
inline constexpr std::uint32_t reg_v1 = 3;
inline constexpr std::uint32_t reg_a0 = 4;
inline constexpr std::uint32_t reg_a1 = 5;
inline constexpr std::uint32_t reg_k0 = 26;
inline constexpr std::uint32_t reg_gp = 28;
inline constexpr std::uint32_t reg_sp = 29;
inline constexpr std::uint32_t reg_ra = 31;

}  // namespace zorvik::kernel_detail
