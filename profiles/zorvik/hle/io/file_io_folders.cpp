// Folder listings of sceIoDopen and sceIoDread, on the disc and on the
// memory stick.

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "profiles/zorvik/hle/io/file_io.h"
#include "profiles/zorvik/hle/io/file_io_private.h"
#include "profiles/zorvik/hle/kernel/guest_pointers.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"

namespace zorvik::file_io_detail {

namespace {

namespace fs = std::filesystem;
using kestle::AllegrexContext;
using kestle::GuestMemory;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// The guest's directory entry: a stat record, the 256-byte name, then a
// pointer the game owns and one reserved word, both left alone.
constexpr u32 dirent_name_offset = stat_record_size;
constexpr u32 dirent_name_size = 256;
constexpr u32 dirent_written = dirent_name_offset + dirent_name_size;

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Both devices list the folder itself and its parent first, as folders.
std::vector<FolderEntry> dot_entries() { return {{".", true, 0, 0}, {"..", true, 0, 0}}; }

std::vector<FolderEntry> list_disc(const IsoImage& disc, const std::string& folder) {
    std::vector<FolderEntry> entries = dot_entries();
    for (const std::string& name : disc.list(folder)) {
        if (const auto entry = disc.find(joined(folder, name))) {
            entries.push_back({name, entry->directory, entry->size, entry->sector});
        }
    }
    return entries;
}

// Names in byte order; an entry whose link would lead outside the memory
// stick is not shown.
std::vector<FolderEntry> list_memory_stick(const std::string& folder, const fs::path& host) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<FolderEntry> entries = dot_entries();
    for (const std::string& name : names) {
        const auto resolved = memory_stick_path(joined(folder, name));
        if (!resolved) {
            continue;
        }
        const fs::file_status status = fs::status(*resolved, ec);
        if (ec || !fs::exists(status)) {
            continue;
        }
        FolderEntry entry{name, fs::is_directory(status), 0, 0};
        if (!entry.directory) {
            const auto size = fs::file_size(*resolved, ec);
            entry.size = ec ? ~u64{0} : static_cast<u64>(size);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(IoState& io, const PspPath& p) {
    if (p.device == psp_device::disc && io.disc) {
        if (!p.path.empty()) {
            const auto entry = io.disc->find(p.path);
            if (!entry || !entry->directory) {
                return std::nullopt;
            }
        }
        return list_disc(*io.disc, p.path);
    }
    if (p.device == psp_device::memory_stick) {
        const auto host = memory_stick_path(p.path);
        std::error_code ec;
        if (host && fs::is_directory(*host, ec)) {
            return list_memory_stick(p.path, *host);
        }
    }
    return std::nullopt;
}

// a0 folder descriptor, a1 entry address: 1 with the next entry written, 0
// once the listing is through.
void io_dread(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    IoState& io = io_state();
    const auto it = io.files.find(arg(ctx, 0));
    if (it == io.files.end() || it->second.kind != OpenFileKind::folder) {
        k.finish(ctx, io_error::bad_descriptor);
        return;
    }
    GuestMemory& memory = rt.memory();
    const u32 dirent = arg(ctx, 1);
    if (!guest_range_ok(memory, dirent, dirent_written)) {
        k.finish(ctx, error_illegal_address);
        return;
    }
    OpenFile& folder = it->second;
    if (folder.next_entry >= folder.listing.size()) {
        k.finish(ctx, 0);
        return;
    }
    const FolderEntry& entry = folder.listing[folder.next_entry++];
    write_stat(memory, dirent, entry.directory, entry.size, entry.sector);
    memory.zero(dirent + dirent_name_offset, dirent_name_size);
    write_cstring(memory, dirent + dirent_name_offset, entry.name, dirent_name_size);
    k.finish(ctx, 1);
}

}  // namespace zorvik::file_io_detail
