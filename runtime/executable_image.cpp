#include "runtime/executable_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <span>
#include <unordered_map>

#include "runtime/error.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"

namespace kestle {
namespace {

constexpr u32 kPtLoad = 1;
constexpr u32 kShtNobits = 8;
constexpr u64 kElfHeaderSize = 52;
constexpr u64 kProgramHeaderSize = 32;
constexpr u64 kSectionHeaderSize = 40;
constexpr u64 kModuleInfoSize = 52;
constexpr u64 kImportEntryMinimum = 20;

constexpr u32 kRelWord32 = 2;
constexpr u32 kRelJump26 = 4;
constexpr u32 kRelHi16 = 5;
constexpr u32 kRelLo16 = 6;

u32 sign_extend16(u32 value) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(value & 0xFFFF))); }

struct RawRelocation {
    u32 offset;
    u32 info;
    u32 type() const { return info & 0xF; }
    u32 offset_segment() const { return (info >> 8) & 0xFF; }
    u32 address_segment() const { return (info >> 16) & 0xFF; }
};

}  // namespace

Elf32Image Elf32Image::from_file(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot open PSP executable: " + name);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A folder opens here too and reports a nonsense size; reading it fails.
    if (!in || size < 0) throw Error("Failed reading PSP executable: " + name);
    if (size < 1) throw Error("PSP executable is empty: " + name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) throw Error("Failed reading PSP executable: " + name);
    std::vector<u8> bytes(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in || in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        throw Error("Failed reading PSP executable: " + name);
    }
    return from_bytes(std::move(bytes), name);
}

Elf32Image Elf32Image::from_bytes(std::vector<u8> bytes, std::string source_name) {
    Elf32Image image;
    image.bytes_ = std::move(bytes);
    image.source_name_ = std::move(source_name);
    image.parse();
    return image;
}

void Elf32Image::throw_truncated() const { throw Error("Truncated ELF structure in " + source_name_); }

// Overflow-free: offset and length come from the file and may be anything.
bool Elf32Image::file_range(u64 offset, u64 length) const {
    const u64 size = bytes_.size();
    return offset <= size && length <= size - offset;
}

u32 Elf32Image::read_u32(u64 offset) const {
    if (!file_range(offset, 4)) throw_truncated();
    const u8* p = bytes_.data() + offset;
    return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24);
}

u16 Elf32Image::read_u16(u64 offset) const {
    if (!file_range(offset, 2)) throw_truncated();
    const u8* p = bytes_.data() + offset;
    return static_cast<u16>(p[0] | (p[1] << 8));
}

void Elf32Image::parse() {
    const std::size_t size = bytes_.size();
    if (size >= 4) {
        if (std::memcmp(bytes_.data(), "~PSP", 4) == 0) {
            throw Error("Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump.");
        }
        if (std::memcmp(bytes_.data(), "\0PBP", 4) == 0) {
            throw Error("PBP container detected. Extract DATA.PSP or provide BOOT.BIN/decrypted EBOOT.BIN.");
        }
    }
    if (size < kElfHeaderSize) throw_truncated();
    if (std::memcmp(bytes_.data(), "\x7F" "ELF", 4) != 0) throw Error("Not an ELF file: " + source_name_);
    if (bytes_[4] != 1 || bytes_[5] != bytes_[4]) throw Error("Kestle requires ELF32 little-endian input");
    if (read_u16(18) != 8) throw Error("ELF machine is not MIPS/Allegrex");
    const u16 phentsize = read_u16(42);
    const u16 shentsize = read_u16(46);
    if (phentsize != 0 && phentsize < kProgramHeaderSize) throw Error("Invalid ELF program header size");
    if (shentsize != 0 && shentsize < kSectionHeaderSize) throw Error("Invalid ELF section header size");

    type_ = read_u16(16);
    entry_ = read_u32(24);
    const u64 phoff = read_u32(28);
    const u64 shoff = read_u32(32);
    const u16 phnum = read_u16(44);
    const u16 shnum = read_u16(48);
    const u16 shstrndx = read_u16(50);

    segments_.clear();
    segments_.reserve(phnum);
    for (u64 i = 0; i < phnum; ++i) {
        const u64 at = phoff + i * phentsize;
        if (!file_range(at, kProgramHeaderSize)) throw_truncated();
        ElfSegment s;
        s.type = read_u32(at);
        s.offset = read_u32(at + 4);
        s.vaddr = read_u32(at + 8);
        s.paddr = read_u32(at + 12);
        s.filesz = read_u32(at + 16);
        s.memsz = read_u32(at + 20);
        s.flags = read_u32(at + 24);
        s.align = read_u32(at + 28);
        if (s.filesz != 0 && !file_range(s.offset, s.filesz)) throw_truncated();
        segments_.push_back(s);
    }

    std::vector<ElfSection> headers;
    std::vector<u32> name_offsets;
    headers.reserve(shnum);
    name_offsets.reserve(shnum);
    for (u64 i = 0; i < shnum; ++i) {
        const u64 at = shoff + i * shentsize;
        if (!file_range(at, kSectionHeaderSize)) throw_truncated();
        ElfSection s;
        name_offsets.push_back(read_u32(at));
        s.type = read_u32(at + 4);
        s.flags = read_u32(at + 8);
        s.addr = read_u32(at + 12);
        s.offset = read_u32(at + 16);
        s.size = read_u32(at + 20);
        s.link = read_u32(at + 24);
        s.info = read_u32(at + 28);
        s.addralign = read_u32(at + 32);
        s.entsize = read_u32(at + 36);
        if (s.type != kShtNobits && s.size != 0 && !file_range(s.offset, s.size)) throw_truncated();
        headers.push_back(std::move(s));
    }

    std::span<const u8> names;
    if (shstrndx < shnum) {
        const ElfSection& table = headers[shstrndx];
        if (!file_range(table.offset, table.size)) throw_truncated();
        names = std::span<const u8>(bytes_.data() + table.offset, table.size);
    }

    sections_.clear();
    sections_.reserve(headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        ElfSection s = std::move(headers[i]);
        const u32 at = name_offsets[i];
        if (at < names.size()) {
            const auto begin = names.begin() + at;
            const auto end = std::find(begin, names.end(), u8{0});
            if (end != names.end()) s.name.assign(begin, end);
        }
        sections_.push_back(std::move(s));
    }
}

u32 Elf32Image::runtime_entry(u32 base) const { return moved(entry_, base); }

u32 Elf32Image::section_runtime_address(const ElfSection& section, u32 base) const {
    return moved(section.addr, base);
}

u32 Elf32Image::segment_runtime_address(u32 index, u32 base) const {
    if (index >= segments_.size()) throw Error("PSP segment index outside program header table");
    return moved(segments_[index].vaddr, base);
}

u32 Elf32Image::required_ram_size(u32 base) const {
    u64 largest = 0;
    for (const ElfSegment& s : segments_) {
        if (s.type != kPtLoad) continue;
        const u64 end = u64{GuestMemory::canonical(moved(s.vaddr, base))} + s.memsz;
        largest = std::max(largest, end);
    }
    if (largest <= 0x0A000000) return 0x2000000;
    if (largest <= 0x0C000000) return 0x4000000;
    throw Error("ELF load image does not fit in 64 MiB PSP RAM");
}

void Elf32Image::load_into(GuestMemory& memory, u32 base) const {
    const bool any_load = std::any_of(segments_.begin(), segments_.end(),
                                      [](const ElfSegment& s) { return s.type == kPtLoad; });
    if (!any_load) throw Error("ELF contains no PT_LOAD segment");
    for (const ElfSegment& s : segments_) {
        if (s.type != kPtLoad) continue;
        if (s.memsz < s.filesz) throw Error("ELF PT_LOAD memsz is smaller than filesz");
        if (!file_range(s.offset, s.filesz)) throw_truncated();
        const u32 address = moved(s.vaddr, base);
        memory.copy_in(address, std::span<const u8>(bytes_.data() + s.offset, s.filesz));
        if (s.filesz < s.memsz) memory.zero(address + s.filesz, u64{s.memsz} - s.filesz);
    }
}

namespace {

// The entries of one relocation section, checked against the file.
std::vector<RawRelocation> read_relocations(const std::vector<u8>& bytes, const ElfSection& section,
                                            const std::string& source_name) {
    if (section.size % 8 != 0) throw Error("Malformed PSP relocation section " + section.name);
    const u64 size = bytes.size();
    if (section.offset > size || section.size > size - section.offset) {
        throw Error("Truncated ELF structure in " + source_name);
    }
    std::vector<RawRelocation> entries(section.size / 8);
    const u8* p = bytes.data() + section.offset;
    for (RawRelocation& entry : entries) {
        entry.offset = u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24);
        entry.info = u32{p[4]} | (u32{p[5]} << 8) | (u32{p[6]} << 16) | (u32{p[7]} << 24);
        p += 8;
    }
    return entries;
}

}  // namespace

RelocationStats Elf32Image::apply_relocations(GuestMemory& memory, u32 base) const {
    RelocationStats stats;
    if (!is_psp_prx()) return stats;

    std::vector<u32> segment_base(segments_.size());
    for (std::size_t i = 0; i < segments_.size(); ++i) segment_base[i] = segments_[i].vaddr + base;
    const std::size_t segment_count = segments_.size();

    for (const ElfSection& section : sections_) {
        if (section.type != kPspRelocationSection) continue;
        const std::vector<RawRelocation> entries = read_relocations(bytes_, section, source_name_);
        const std::size_t n = entries.size();

        // First pass: every site's original word is read before any write, so
        // HI16 entries see the LO16 immediate as the file stored it.
        std::vector<u32> original(n, 0);
        std::vector<bool> valid(n, false);
        for (std::size_t i = 0; i < n; ++i) {
            const RawRelocation& e = entries[i];
            if (e.offset_segment() >= segment_count) {
                ++stats.skipped;
                continue;
            }
            const u32 site = segment_base[e.offset_segment()] + e.offset;
            if (!memory.contains(site, 4) || ((site & 3) != 0 && e.type() != kRelWord32)) {
                ++stats.skipped;
                continue;
            }
            valid[i] = true;
            original[i] = memory.load32(site);
        }

        // For each entry, the nearest later valid LO16 with the same bits 8..31,
        // found in one backward sweep rather than a search per HI16.
        std::vector<std::size_t> paired_lo16(n, n);
        {
            std::unordered_map<u32, std::size_t> next_lo16;
            for (std::size_t i = n; i-- > 0;) {
                const u32 key = entries[i].info >> 8;
                const auto found = next_lo16.find(key);
                if (found != next_lo16.end()) paired_lo16[i] = found->second;
                if (valid[i] && entries[i].type() == kRelLo16) next_lo16[key] = i;
            }
        }

        for (std::size_t j = 0; j < n; ++j) {
            ++stats.total;
            if (!valid[j]) continue;
            const RawRelocation& e = entries[j];
            if (e.address_segment() >= segment_count) {
                ++stats.skipped;
                continue;
            }
            const u32 site = segment_base[e.offset_segment()] + e.offset;
            const u32 a = segment_base[e.address_segment()];
            const u32 o = original[j];
            switch (e.type()) {
                case kRelWord32:
                    memory.store32(site, o + a);
                    ++stats.word32;
                    break;
                case kRelJump26:
                    memory.store32(site, (o & 0xFC000000) | ((o + (a >> 2)) & 0x03FFFFFF));
                    ++stats.jump26;
                    break;
                case kRelHi16: {
                    const std::size_t k = paired_lo16[j];
                    if (k == n) {
                        ++stats.skipped;
                        break;
                    }
                    const u32 full = (o << 16) + a + sign_extend16(original[k]);
                    // The low half is added sign-extended by the paired
                    // instruction, so the upper half absorbs its borrow.
                    const u32 hi = (full - sign_extend16(full)) >> 16;
                    memory.store32(site, (o & 0xFFFF0000) | hi);
                    ++stats.hi16;
                    break;
                }
                case kRelLo16:
                    memory.store32(site, (o & 0xFFFF0000) | ((o + a) & 0xFFFF));
                    ++stats.lo16;
                    break;
                default:
                    ++stats.unsupported;
                    break;
            }
        }
    }
    return stats;
}

RelocationStats Elf32Image::load_and_relocate(GuestMemory& memory, u32 base) const {
    load_into(memory, base);
    return apply_relocations(memory, base);
}

std::vector<PspRelocationSite> Elf32Image::relocation_sites(u32 base) const {
    std::vector<PspRelocationSite> sites;
    if (!is_psp_prx()) return sites;
    const std::size_t segment_count = segments_.size();
    for (const ElfSection& section : sections_) {
        if (section.type != kPspRelocationSection) continue;
        for (const RawRelocation& e : read_relocations(bytes_, section, source_name_)) {
            if (e.offset_segment() >= segment_count || e.address_segment() >= segment_count) continue;
            sites.push_back({segments_[e.offset_segment()].vaddr + base + e.offset, e.type(),
                             e.offset_segment(), e.address_segment()});
        }
    }
    return sites;
}

std::optional<PspModuleInfo> Elf32Image::find_module_info(const GuestMemory& memory, u32 base) const {
    const auto section = std::find_if(sections_.begin(), sections_.end(), [](const ElfSection& s) {
        return s.name == ".rodata.sceModuleInfo" || s.name == ".sceModuleInfo";
    });
    if (section == sections_.end() || section->size < kModuleInfoSize) return std::nullopt;
    const u32 address = section_runtime_address(*section, base);
    if (!memory.contains(address, kModuleInfoSize)) return std::nullopt;

    PspModuleInfo info;
    info.attributes = memory.load16(address);
    info.version = {memory.load8(address + 2), memory.load8(address + 3)};
    for (u32 i = 0; i < 28; ++i) {
        const u8 c = memory.load8(address + 4 + i);
        if (c == 0) break;
        info.name.push_back(static_cast<char>(c));
    }
    info.gp = memory.load32(address + 32);
    info.exports_start = memory.load32(address + 36);
    info.exports_end = memory.load32(address + 40);
    info.imports_start = memory.load32(address + 44);
    info.imports_end = memory.load32(address + 48);
    info.address = address;
    return info;
}

std::vector<PspImport> Elf32Image::scan_imports(const GuestMemory& memory, const PspModuleInfo& info) const {
    std::vector<PspImport> imports;
    u32 entry = info.imports_start;
    if (entry >= info.imports_end) return imports;
    // Every imported function has its own 8-byte stub inside the image, so a
    // table that claims more than the image could hold is corrupt; without
    // this bound, entries that share one NID table could list millions.
    u64 low = ~u64{0}, high = 0;
    for (const ElfSegment& s : segments_) {
        if (s.type != kPtLoad) continue;
        low = std::min<u64>(low, s.vaddr);
        high = std::max<u64>(high, u64{s.vaddr} + s.memsz);
    }
    const u64 most_imports = high > low ? (high - low) / 8 : 0;
    for (;;) {
        if (!memory.contains(entry, kImportEntryMinimum)) {
            throw Error("Invalid PSP import stub table at " + hex32(entry));
        }
        const u32 name_address = memory.load32(entry);
        const u32 entry_words = memory.load8(entry + 8);
        const u32 count = memory.load16(entry + 10);
        const u32 nid_table = memory.load32(entry + 12);
        const u32 stub_table = memory.load32(entry + 16);
        const u64 successor = u64{entry} + std::max<u64>(kImportEntryMinimum, u64{entry_words} * 4);
        if (successor > info.imports_end) throw Error("Corrupt PSP import table length at " + hex32(entry));

        const std::string module = memory.read_c_string(name_address, 128);
        if (!memory.contains(nid_table, u64{count} * 4)) throw Error("PSP import NID table outside RAM");
        if (!memory.contains(stub_table, u64{count} * 8)) throw Error("PSP import stub table outside RAM");
        if (imports.size() + count > most_imports) throw Error("PSP import table larger than the image");
        for (u32 i = 0; i < count; ++i) {
            imports.push_back({module, memory.load32(nid_table + 4 * i), stub_table + 8 * i});
        }

        entry = static_cast<u32>(successor);
        if (entry >= info.imports_end) break;
    }
    return imports;
}

u32 Elf32Image::read_word_at_vaddr(u32 vaddr) const {
    for (const ElfSegment& s : segments_) {
        if (s.type != kPtLoad || vaddr < s.vaddr) continue;
        const u64 delta = u64{vaddr} - s.vaddr;
        if (u64{s.filesz} < delta + 4) continue;
        return read_u32(u64{s.offset} + delta);
    }
    throw Error("No file-backed instruction at " + hex32(vaddr));
}

}  // namespace kestle
