#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/types.h"

namespace kestle {

class GuestMemory;

// One ELF program header.
struct ElfSegment {
    u32 type = 0;
    u32 offset = 0;
    u32 vaddr = 0;
    u32 paddr = 0;
    u32 filesz = 0;
    u32 memsz = 0;
    u32 flags = 0;
    u32 align = 0;
};

// One ELF section header, with sh_name resolved into `name`.
struct ElfSection {
    std::string name;
    u32 type = 0;
    u32 flags = 0;
    u32 addr = 0;
    u32 offset = 0;
    u32 size = 0;
    u32 link = 0;
    u32 info = 0;
    u32 addralign = 0;
    u32 entsize = 0;
};

// One entry of a PSP relocation section, placed at its runtime address.
struct PspRelocationSite {
    u32 address = 0;
    u32 type = 0;
    u32 offset_segment = 0;
    u32 address_segment = 0;
};

struct RelocationStats {
    u32 total = 0;
    u32 word32 = 0;
    u32 jump26 = 0;
    u32 hi16 = 0;
    u32 lo16 = 0;
    u32 unsupported = 0;
    u32 skipped = 0;
};

// The module information record, as read from guest memory after loading.
struct PspModuleInfo {
    u16 attributes = 0;
    std::array<u8, 2> version{};
    std::string name;
    u32 gp = 0;
    u32 exports_start = 0;
    u32 exports_end = 0;
    u32 imports_start = 0;
    u32 imports_end = 0;
    u32 address = 0;
};

// One imported system-software function and its 8-byte stub.
struct PspImport {
    std::string module;
    u32 nid = 0;
    u32 stub = 0;
};

// A decrypted PSP executable in ELF32 form, as read from disk: a fixed-address
// executable or a relocatable module (PRX, e_type 0xFFA0). The file comes from
// the user, so every structure is checked against the file size before use.
class Elf32Image {
public:
    static constexpr u16 kPrxType = 0xFFA0;
    static constexpr u32 kPspRelocationSection = 0x700000A0;

    static Elf32Image from_file(const std::filesystem::path& path);
    static Elf32Image from_bytes(std::vector<u8> bytes, std::string source_name);

    const std::vector<u8>& bytes() const { return bytes_; }
    const std::string& source_name() const { return source_name_; }
    u16 type() const { return type_; }
    u32 entry() const { return entry_; }
    bool is_psp_prx() const { return type_ == kPrxType; }
    const std::vector<ElfSegment>& segments() const { return segments_; }
    const std::vector<ElfSection>& sections() const { return sections_; }

    // Only a PRX moves by the load base; other images keep their addresses.
    u32 runtime_entry(u32 base) const;
    u32 section_runtime_address(const ElfSection& section, u32 base) const;
    u32 segment_runtime_address(u32 index, u32 base) const;

    // 0x2000000 or 0x4000000: the guest RAM the loaded image needs.
    u32 required_ram_size(u32 base) const;

    void load_into(GuestMemory& memory, u32 base) const;
    RelocationStats apply_relocations(GuestMemory& memory, u32 base) const;
    RelocationStats load_and_relocate(GuestMemory& memory, u32 base) const;

    std::vector<PspRelocationSite> relocation_sites(u32 base) const;

    std::optional<PspModuleInfo> find_module_info(const GuestMemory& memory, u32 base) const;
    std::vector<PspImport> scan_imports(const GuestMemory& memory, const PspModuleInfo& info) const;

    // The word stored in the file at an unrelocated address of a PT_LOAD
    // segment's file bytes.
    u32 read_word_at_vaddr(u32 vaddr) const;

private:
    Elf32Image() = default;

    void parse();
    [[noreturn]] void throw_truncated() const;
    bool file_range(u64 offset, u64 length) const;
    u32 read_u32(u64 offset) const;
    u16 read_u16(u64 offset) const;
    u32 moved(u32 address, u32 base) const { return is_psp_prx() ? address + base : address; }

    std::vector<u8> bytes_;
    std::string source_name_;
    u16 type_ = 0;
    u32 entry_ = 0;
    std::vector<ElfSegment> segments_;
    std::vector<ElfSection> sections_;
};

}  // namespace kestle
