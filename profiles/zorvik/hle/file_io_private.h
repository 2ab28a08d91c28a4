#pragma once

// Shared by the file IO service's own source files only.

#include <cstdint>
#include <span>

#include "profiles/zorvik/hle/file_io.h"

namespace zorvik::file_io_detail {

// Disc file bytes at a position of the file: from the mods service when the
// file lies in the archive and mods serve it, else from the image.
std::uint64_t read_disc(IoState& io, const OpenFile& file, std::uint64_t at, std::span<std::uint8_t> out);

// The PSP code for a host errno of a failed write or folder creation.
std::uint32_t host_error_code(int error);

void register_handlers(HleRegistrar& registrar);

}  // namespace zorvik::file_io_detail
