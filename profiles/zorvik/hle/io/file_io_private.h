#pragma once

// Shared by the file IO service's own source files only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "profiles/zorvik/hle/io/file_io.h"
#include "runtime/cpu_context.h"

namespace kestle {
class GuestMemory;
class Runtime;
}  // namespace kestle

namespace zorvik::file_io_detail {

// Disc file bytes at a position of the file: from the mods service when the
// file lies in the archive and mods serve it, else from the image.
std::uint64_t read_disc(IoState& io, const OpenFile& file, std::uint64_t at, std::span<std::uint8_t> out);

// The PSP code for a host errno of a failed write or folder creation.
std::uint32_t host_error_code(int error);

void register_handlers(HleRegistrar& registrar);

// The guest's 88-byte stat record.
inline constexpr std::uint32_t stat_record_size = 88;
void write_stat(kestle::GuestMemory& memory, std::uint32_t address, bool folder, std::uint64_t size,
                std::uint32_t first_sector);

// The entries of a folder on the disc or the memory stick, or none when the
// path names no folder there.
std::optional<std::vector<FolderEntry>> list_folder(IoState& io, const PspPath& path);
void io_dread(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);

// The handlers of "sceUmdUser".
void umd_activate(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);
void umd_drive_stat(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);
void umd_error_stat(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);
void umd_check_medium(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);
void umd_wait_drive_stat(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);
void umd_register_callback(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);
void umd_unregister_callback(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);

}  // namespace zorvik::file_io_detail
