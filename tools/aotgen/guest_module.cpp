/*
 * Builds a GuestModule, the words and addresses a translation starts from, out of an ELF
 * executable or an overlay. An executable is loaded and relocated into a temporary GuestMemory,
 * and its words are read back from there. Raw overlay bytes go straight to
 * overlay_module_from_image; an overlay ELF is first laid out in guest memory and cut down to the
 * bytes from the overlay base. Both routes pass their code range through check_unit_span before
 * filling words. Input that fails a check throws Error, so no partly filled module is returned.
 */
#include "tools/aotgen/guest_module.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/error.h"
#include "runtime/executable_image.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"
#include "tools/aotgen/fnv1a.h"

namespace kestle::aotgen {

namespace {

constexpr u32 kShfAlloc = 0x2;
constexpr u32 kShfExecInstr = 0x4;
constexpr u32 kShtNobits = 8;
constexpr u32 kPtLoad = 1;
constexpr u32 kPfExecute = 1;
// With the limit of 512 units this allows 512 * 0x4000 = 0x800000 bytes of code.
constexpr u32 kUnitBytes = 0x4000;

// The end of the executable sections, or of the executable load segments
// when the image carries no section table.
u32 executable_code_end(const Elf32Image& image, u32 base) {
    // Zero stands for "nothing executable found", both between the two searches and in the result.
    u32 end = 0;
    for (const ElfSection& s : image.sections()) {
        // Both flags must be set, so executable bits without allocation do not count. Sections
        // need not be in address order, hence the maximum rather than the last one.
        if ((s.flags & (kShfAlloc | kShfExecInstr)) != (kShfAlloc | kShfExecInstr) || s.type == kShtNobits ||
            s.size == 0) {
            continue;
        }
        end = std::max(end, image.section_runtime_address(s, base) + s.size);
    }
    if (end != 0) {
        return end;
    }
    // Also reached when there are sections but none of them qualifies. It counts filesz, not
    // memsz, so a zero-filled tail is not taken for code.
    for (u32 i = 0; i < image.segments().size(); ++i) {
        const ElfSegment& s = image.segments()[i];
        if (s.type == kPtLoad && (s.flags & kPfExecute) != 0 && s.filesz != 0) {
            end = std::max(end, image.segment_runtime_address(i, base) + s.filesz);
        }
    }
    return end;
}

std::vector<u8> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error("Cannot open " + path.string());
    }
    std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators stop at a read error just as they do at the end of the file, so the stream has
    // to be asked afterwards. An empty file gives an empty vector and no error.
    if (in.bad()) {
        throw Error("Cannot read " + path.string());
    }
    return bytes;
}

bool is_elf(const std::vector<u8>& bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

// The caller must make sure that offset + 4 bytes exist. The copy works at any alignment but keeps
// host byte order, so it counts on a little-endian host.
u32 read_le32(const std::vector<u8>& bytes, std::size_t offset) {
    u32 value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void check_unit_span(u32 origin, u32 end, const std::string& source) {
    // Tested first, so that end - origin below cannot wrap around.
    if (end <= origin) {
        throw Error("No code to translate in " + source);
    }
    if ((origin & 3) != 0 || (end & 3) != 0) {
        throw Error("Code range of " + source + " is not word-aligned: " + hex32(origin) + " to " + hex32(end));
    }
    // The runtime has 512 unit slots counted from the main module's base.
    if (u64{end - origin} > u64{512} * kUnitBytes) {
        throw Error("Code range of " + source + " needs more than 512 units");
    }
}

}  // namespace

bool GuestModule::is_import_stub(u32 address) const {
    // The search needs ascending addresses, which read_executable provides. An overlay module
    // leaves the list empty, so the answer there is false.
    return std::binary_search(import_stubs.begin(), import_stubs.end(), address);
}

bool is_valid_library_name(const std::string& name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    // Spelled-out ASCII ranges keep the result independent of the locale. "_part2" passes, "2part"
    // does not.
    if (!((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z') || name[0] == '_')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

GuestModule read_executable(const std::filesystem::path& path, const ExecutableOptions& options) {
    const Elf32Image image = Elf32Image::from_file(path);
    GuestMemory memory(image.required_ram_size(options.base));
    // Relocation patches address fields inside instructions, so it has to come before the words
    // are read.
    image.load_and_relocate(memory, options.base);

    GuestModule module;
    module.kind = ModuleKind::executable;
    module.source_name = path.filename().string();
    module.unit_origin = options.base;
    // A given code_end replaces the search result but still has to pass the checks below.
    module.code_end = options.code_end ? *options.code_end : executable_code_end(image, options.base);
    module.entry = image.runtime_entry(options.base);
    check_unit_span(module.unit_origin, module.code_end, module.source_name);
    if (!memory.contains(module.unit_origin, u64{module.code_end} - module.unit_origin)) {
        throw Error("Code range of " + module.source_name + " lies outside guest memory");
    }
    module.words.reserve((module.code_end - module.unit_origin) / 4);
    for (u32 a = module.unit_origin; a < module.code_end; a += 4) {
        module.words.push_back(memory.load32(a));
    }
    // Code may end right where guest memory ends; word_after_code then stays empty.
    if (memory.contains(module.code_end, 4)) {
        module.word_after_code = memory.load32(module.code_end);
    }
    if (const auto info = image.find_module_info(memory, options.base)) {
        for (const PspImport& import : image.scan_imports(memory, *info)) {
            module.import_stubs.push_back(import.stub);
        }
        // std::unique removes only neighbouring duplicates, so the sort must come first.
        std::sort(module.import_stubs.begin(), module.import_stubs.end());
        module.import_stubs.erase(std::unique(module.import_stubs.begin(), module.import_stubs.end()),
                                  module.import_stubs.end());
    }
    return module;
}

GuestModule overlay_module_from_image(std::vector<u8> image, std::string source_name, const OverlayOptions& options) {
    if (!is_valid_library_name(options.library_name)) {
        throw Error("Invalid overlay library name \"" + options.library_name +
                    "\": letters, digits and _ only, not starting with a digit");
    }
    if ((options.base & 3) != 0) {
        throw Error("Overlay base " + hex32(options.base) + " is not word-aligned");
    }
    // The header fields read below reach up to byte 63, so this test has to precede them.
    if (image.size() < kOverlayHeaderSize) {
        throw Error(source_name + " is shorter than an overlay header");
    }
    // The header counts only when its word at offset 8 names the same base; otherwise its name and
    // sizes are ignored and the options or defaults apply.
    const bool header_valid = std::memcmp(image.data(), "MWo3", 4) == 0 && read_le32(image, 8) == options.base;

    GuestModule module;
    module.kind = ModuleKind::overlay;
    module.source_name = std::move(source_name);
    module.library_name = options.library_name;
    module.overlay_base = options.base;

    if (options.module_name) {
        module.module_name = *options.module_name;
    } else if (header_valid) {
        // The name field fills bytes 32 to 63 and may have no terminator, so the search for one
        // stops after 32 characters.
        const char* name = reinterpret_cast<const char*>(image.data() + 32);
        module.module_name.assign(name, std::find(name, name + 32, '\0'));
    }
    if (module.module_name.empty()) {
        throw Error(module.source_name + ": no module name (the header has none; give one)");
    }
    // None of these three characters can stand unescaped in an ordinary C++ string literal.
    if (module.module_name.find_first_of("\"\\\n") != std::string::npos) {
        throw Error("Invalid overlay module name \"" + module.module_name + "\"");
    }

    if (!options.code_size) {
        throw Error(module.source_name + ": the code size of the overlay module is not known");
    }
    module.code_size = *options.code_size;
    // The sum is made in 64 bits, so a huge code_size cannot wrap and slip past the test.
    if (u64{kOverlayHeaderSize} + module.code_size > image.size()) {
        throw Error(module.source_name + ": code of " + std::to_string(module.code_size) +
                    " bytes does not fit in the image of " + std::to_string(image.size()) + " bytes");
    }
    if (options.image_size) {
        module.image_size = *options.image_size;
    } else if (header_valid) {
        // Header words 0x1000 and 0x200, for example, give 0x1000 + 0x200 + 0x40 = 0x1240.
        module.image_size = read_le32(image, 12) + read_le32(image, 16) + kOverlayHeaderSize;
    } else {
        module.image_size = static_cast<u32>(image.size());
    }
    if (module.image_size < kOverlayHeaderSize + module.code_size) {
        throw Error(module.source_name + ": image size " + std::to_string(module.image_size) +
                    " is smaller than its header and code");
    }

    module.unit_origin = options.base + kOverlayHeaderSize;
    module.code_end = module.unit_origin + module.code_size;
    check_unit_span(module.unit_origin, module.code_end, module.source_name);
    // The hash covers header and code but not the data behind them, so a change in that data
    // leaves it the same.
    module.code_hash = fnv1a64(std::span<const u8>(image.data(), kOverlayHeaderSize + module.code_size));
    // The span check has made code_size a multiple of 4, so the last read ends exactly at the end
    // of the code.
    for (u32 off = kOverlayHeaderSize; off < kOverlayHeaderSize + module.code_size; off += 4) {
        module.words.push_back(read_le32(image, off));
    }
    if (u64{kOverlayHeaderSize} + module.code_size + 4 <= image.size()) {
        module.word_after_code = read_le32(image, kOverlayHeaderSize + module.code_size);
    }
    module.entry = module.unit_origin;
    return module;
}

GuestModule read_overlay_module(const std::filesystem::path& path, const OverlayOptions& options) {
    std::vector<u8> bytes = read_file(path);
    if (!is_elf(bytes)) {
        return overlay_module_from_image(std::move(bytes), path.filename().string(), options);
    }
    // An ELF that places the module at its base (fixed addresses).
    const Elf32Image image = Elf32Image::from_bytes(std::move(bytes), path.filename().string());
    // Base 0 makes the ELF's own addresses absolute; nothing is relocated here.
    GuestMemory memory(image.required_ram_size(0));
    image.load_into(memory, 0);
    u32 end = options.base;
    for (const ElfSegment& s : image.segments()) {
        if (s.type == kPtLoad && s.memsz != 0) {
            // memsz is used so that zero-filled parts become image bytes too.
            end = std::max(end, s.vaddr + s.memsz);
        }
    }
    if (end <= options.base || !memory.contains(options.base, end - options.base)) {
        throw Error(path.filename().string() + " places nothing at the overlay base " + hex32(options.base));
    }
    std::vector<u8> module_bytes(end - options.base);
    memory.copy_out(options.base, module_bytes);
    OverlayOptions resolved = options;
    if (!resolved.code_size) {
        const u32 code_end = executable_code_end(image, 0);
        if (code_end <= options.base + kOverlayHeaderSize) {
            throw Error(path.filename().string() + " has no code after the overlay header");
        }
        // A base of 0x08900000 with code up to 0x08901000 gives 0x1000 - 0x40 = 0xFC0 bytes. The
        // test above keeps this subtraction from wrapping.
        resolved.code_size = code_end - options.base - kOverlayHeaderSize;
    }
    return overlay_module_from_image(std::move(module_bytes), path.filename().string(), resolved);
}

}  // namespace kestle::aotgen
