#pragma once

// The guest code a translation starts from: the words of a main executable
// loaded and relocated at its base, or of an overlay module as the game
// places it in its region, with what the unit form needs to know around them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/types.h"

namespace kestle::aotgen {

enum class ModuleKind { executable, overlay };

// Overlay modules start with a 64-byte header; their code follows it.
inline constexpr u32 kOverlayHeaderSize = 0x40;

struct GuestModule {
    ModuleKind kind = ModuleKind::executable;
    std::string source_name;

    // Unit 0 starts here; units are 0x4000 guest bytes each.
    u32 unit_origin = 0;
    // First address after the translated words.
    u32 code_end = 0;
    // The words [unit_origin, code_end), as they lie in guest memory.
    std::vector<u32> words;
    // The word at code_end when guest memory holds one there: a branch in
    // the last translated word runs it as its delay slot.
    std::optional<u32> word_after_code;
    // Addresses of the executable's import stubs, ascending.
    std::vector<u32> import_stubs;
    u32 entry = 0;

    // Overlay modules only.
    std::string library_name;
    std::string module_name;
    u32 overlay_base = 0;
    u32 image_size = 0;
    u32 code_size = 0;
    u64 code_hash = 0;

    bool is_code_word(u32 address) const {
        return address >= unit_origin && address < code_end && (address & 3) == 0;
    }
    u32 word_at(u32 address) const { return words[(address - unit_origin) / 4]; }
    bool is_import_stub(u32 address) const;
};

struct ExecutableOptions {
    u32 base = 0x08804000;
    // Overrides the end of code found from the executable sections.
    std::optional<u32> code_end;
};

// Reads, loads and relocates an ELF executable (fixed-address or PRX). The
// translated range runs from the base to the end of the last executable
// section (or segment, for an image without sections).
GuestModule read_executable(const std::filesystem::path& path, const ExecutableOptions& options);

struct OverlayOptions {
    u32 base = 0;
    std::string library_name;
    // Bytes of code after the header; taken from the executable sections
    // when the input is an ELF and this is not given.
    std::optional<u32> code_size;
    // Default: the header's sizes, else the whole input.
    std::optional<u32> image_size;
    // Default: the name in the header.
    std::optional<std::string> module_name;
};

// Reads an overlay module: a raw image of the bytes from the base (as an
// overlay dump holds them) or an ELF whose segments place the module there.
GuestModule read_overlay_module(const std::filesystem::path& path, const OverlayOptions& options);

// The same from bytes that start at the base.
GuestModule overlay_module_from_image(std::vector<u8> image, std::string source_name,
                                      const OverlayOptions& options);

// A library name becomes part of C++ and registration names.
bool is_valid_library_name(const std::string& name);

}  // namespace kestle::aotgen
