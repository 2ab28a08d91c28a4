#pragma once

// Turns a guest module into the source files of its translated code: the
// units spread over a fixed number of shard files (so a build knows the
// file names before the translator runs), and one glue file with the list
// of unit registrations (main module) or the library's info record and its
// two exports (overlay module).

#include <filesystem>
#include <string>
#include <vector>

#include "tools/aotgen/game_facts.h"
#include "tools/aotgen/guest_module.h"

namespace kestle::aotgen {

struct TranslationOptions {
    // Namespace of the generated functions: "kestle" for the program's own
    // main module; fixtures and overlay libraries use one nested in kestle.
    std::string cpp_namespace = "kestle";
    u32 shards = 1;
};

struct GeneratedFile {
    std::string name;  // file name inside the output folder
    std::string text;
};

struct TranslationSummary {
    u32 units = 0;
    u32 words = 0;
    u32 chained_instances = 0;
    u32 gather_hooks = 0;
};

// The shard files aot_shard_00.cpp ... and the glue file aot_units.cpp.
std::vector<GeneratedFile> translate_module(const GuestModule& module, const GameFacts& facts,
                                            const TranslationOptions& options, TranslationSummary* summary = nullptr);

// The output file names for a number of shards, in the order translate_module returns them.
std::vector<std::string> generated_file_names(u32 shards);

// Writes each file whose contents differ from what the folder holds, so an
// unchanged translation does not make the build compile it again.
void write_generated_files(const std::filesystem::path& folder, const std::vector<GeneratedFile>& files);

// "kestle" or "kestle::a::b": C++ identifiers separated by "::", under kestle.
bool is_valid_namespace(const std::string& name);

}  // namespace kestle::aotgen
