#include "tools/aotgen/module_writer.h"

#include <fstream>
#include <iterator>
#include <set>

#include "runtime/error.h"
#include "tools/aotgen/code_text.h"
#include "tools/aotgen/unit_layout.h"
#include "tools/aotgen/unit_writer.h"

namespace kestle::aotgen {

namespace {

constexpr const char* kGlueFile = "aot_units.cpp";

std::string shard_name(u32 shard) { return format("aot_shard_%02u.cpp", shard); }

void file_header(CodeText& c, const GuestModule& module) {
    // The file name comes from the user: only printable text goes into the comment.
    std::string name = module.source_name;
    for (char& ch : name) {
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F) {
            ch = '?';
        }
    }
    c.line("// Translated code of " + name + ", written by aotgen. Do not edit.");
}

void gather_hook_declaration(CodeText& c) {
    c.line("namespace zorvik {");
    c.line("bool follow_tesk_gather_hook(kestle::Runtime& rt, kestle::AllegrexContext& ctx, "
           "kestle::GuestMemory::AotFastView& view, kestle::u32 pc);");
    c.line("}  // namespace zorvik");
    c.blank();
}

std::string shard_text(const GuestModule& module, const std::vector<UnitSpan>& units, u32 first, u32 last,
                       const GameFacts& facts, const TranslationOptions& options, std::set<u32>& all_targets) {
    CodeText c;
    file_header(c, module);
    if (first >= last) {
        c.line("// This shard holds no unit.");
        return c.take();
    }
    CodeText body;
    std::set<u32> chained;
    bool hooks = false;
    for (u32 u = first; u < last; ++u) {
        WrittenUnit unit = write_unit(module, units, units[u], facts);
        body.append(unit.code);
        body.blank();
        chained.insert(unit.chained_units.begin(), unit.chained_units.end());
        all_targets.insert(unit.chained_targets.begin(), unit.chained_targets.end());
        hooks = hooks || unit.uses_gather_hook;
    }
    c.blank();
    c.line("#include <array>");
    c.line("#include <bit>");
    c.line("#include <cmath>");
    c.line("#include <cstring>");
    c.line("#include <string>");
    c.blank();
    c.line("#include \"runtime/translated/translated_unit.h\"");
    c.blank();
    if (hooks) {
        gather_hook_declaration(c);
    }
    c.line("namespace " + options.cpp_namespace + " {");
    c.blank();
    if (!chained.empty()) {
        // Entries that direct chained calls name, declared before any unit uses them.
        for (const u32 u : chained) {
            const UnitNames names = unit_names(module, u);
            c.line("void " + names.entry +
                   "(kestle::Runtime& rt, kestle::AllegrexContext& ctx, u16 entry_index, "
                   "kestle::GuestMemory::AotFastView& view);");
        }
        c.blank();
    }
    c.append(body);
    c.line("}  // namespace " + options.cpp_namespace);
    return c.take();
}

std::string registration_list_text(const GuestModule& module, const std::vector<UnitSpan>& units,
                                   const TranslationOptions& options) {
    CodeText c;
    file_header(c, module);
    c.blank();
    c.line("#include <array>");
    c.line("#include <span>");
    c.blank();
    c.line("#include \"runtime/translated/generated_functions.h\"");
    c.line("#include \"runtime/translated/translated_unit.h\"");
    c.blank();
    c.line("namespace " + options.cpp_namespace + " {");
    c.blank();
    for (const UnitSpan& unit : units) {
        c.line("void " + unit_names(module, unit.index).registration + "(kestle::Runtime& rt);");
    }
    if (options.cpp_namespace != "kestle") {
        c.line("std::span<const kestle::UnitRegistration> translated_unit_registrations();");
    }
    c.blank();
    c.line("namespace {");
    c.open(format("constexpr std::array<kestle::UnitRegistration, %zu> kUnitRegistrations = {", units.size()));
    for (const UnitSpan& unit : units) {
        c.line(unit_names(module, unit.index).registration + ",");
    }
    c.close("};");
    c.line("}  // namespace");
    c.blank();
    // Units register in address order: the first fixes the runtime's unit geometry.
    c.open("std::span<const kestle::UnitRegistration> translated_unit_registrations() {");
    c.line("return kUnitRegistrations;");
    c.close();
    c.blank();
    c.line("}  // namespace " + options.cpp_namespace);
    return c.take();
}

std::string overlay_exports_text(const GuestModule& module, const std::vector<UnitSpan>& units,
                                 const TranslationOptions& options) {
    CodeText c;
    file_header(c, module);
    c.blank();
    c.line("#include \"generated/overlay_library.h\"");
    c.line("#include \"runtime/runtime.h\"");
    c.blank();
    c.line("namespace " + options.cpp_namespace + " {");
    for (const UnitSpan& unit : units) {
        c.line("void " + unit_names(module, unit.index).registration + "(kestle::Runtime& rt);");
    }
    c.line("}  // namespace " + options.cpp_namespace);
    c.blank();
    c.line("namespace {");
    c.line("constexpr char kModuleName[] = " + string_literal(module.module_name) + ";");
    c.blank();
    c.line("// The program installs this library only where the guest bytes hash to code_hash.");
    c.open("constexpr zorvik::OverlayInfo kOverlayInfo = {");
    c.line("zorvik::kOverlayInterfaceVersion,");
    c.line(hex_literal(module.overlay_base) + ",");
    c.line(hex_literal(module.image_size) + ",");
    c.line(hex_literal(module.code_size) + ",");
    c.line(format("0x%016llXull,", static_cast<unsigned long long>(module.code_hash)));
    c.line("kModuleName,");
    c.close("};");
    c.line("}  // namespace");
    c.blank();
    c.open("extern \"C\" [[gnu::visibility(\"default\")]] const zorvik::OverlayInfo* zorvik_overlay_info() {");
    c.line("return &kOverlayInfo;");
    c.close();
    c.blank();
    // Every code word, unit after unit in address order; nothing else.
    c.open("extern \"C\" [[gnu::visibility(\"default\")]] void zorvik_register_overlay(kestle::Runtime* runtime) {");
    c.open("if (runtime == nullptr) {");
    c.line("return;");
    c.close();
    for (const UnitSpan& unit : units) {
        c.line(options.cpp_namespace + "::" + unit_names(module, unit.index).registration + "(*runtime);");
    }
    c.close();
    return c.take();
}

bool is_identifier(const std::string& part) {
    if (part.empty() || (part[0] >= '0' && part[0] <= '9')) {
        return false;
    }
    for (const char c : part) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_valid_namespace(const std::string& name) {
    if (name != "kestle" && name.rfind("kestle::", 0) != 0) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find("::", start);
        if (!is_identifier(name.substr(start, end == std::string::npos ? std::string::npos : end - start))) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 2;
    }
}

std::vector<std::string> generated_file_names(u32 shards) {
    std::vector<std::string> names;
    for (u32 i = 0; i < shards; ++i) {
        names.push_back(shard_name(i));
    }
    names.push_back(kGlueFile);
    return names;
}

std::vector<GeneratedFile> translate_module(const GuestModule& module, const GameFacts& facts,
                                            const TranslationOptions& options, TranslationSummary* summary) {
    if (options.shards == 0 || options.shards > 256) {
        throw Error("The shard count must be 1 to 256");
    }
    if (!is_valid_namespace(options.cpp_namespace)) {
        throw Error("Invalid namespace \"" + options.cpp_namespace + "\": it must be kestle or nested in kestle");
    }
    const std::vector<UnitSpan> units = split_into_units(module);
    TranslationSummary totals;
    totals.units = static_cast<u32>(units.size());
    totals.words = static_cast<u32>(module.words.size());
    std::set<u32> targets;
    std::vector<GeneratedFile> files;
    const u32 count = static_cast<u32>(units.size());
    for (u32 shard = 0; shard < options.shards; ++shard) {
        // Contiguous runs of units, as even as the count allows.
        const u32 first = static_cast<u32>(u64{count} * shard / options.shards);
        const u32 last = static_cast<u32>(u64{count} * (shard + 1) / options.shards);
        files.push_back({shard_name(shard), shard_text(module, units, first, last, facts, options, targets)});
    }
    totals.chained_instances = static_cast<u32>(targets.size());
    for (const u32 site : facts.gather_hook_sites) {
        if (module.is_code_word(site)) {
            ++totals.gather_hooks;
        }
    }
    files.push_back({kGlueFile, module.kind == ModuleKind::executable ? registration_list_text(module, units, options)
                                                                       : overlay_exports_text(module, units, options)});
    if (summary != nullptr) {
        *summary = totals;
    }
    return files;
}

void write_generated_files(const std::filesystem::path& folder, const std::vector<GeneratedFile>& files) {
    std::filesystem::create_directories(folder);
    for (const GeneratedFile& file : files) {
        const std::filesystem::path path = folder / file.name;
        {
            std::ifstream in(path, std::ios::binary);
            if (in) {
                const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (old == file.text) {
                    continue;
                }
            }
        }
        // Written beside the target and renamed, so a failed write never
        // leaves half a source file behind.
        const std::filesystem::path temporary = path.string() + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) {
                throw Error("Cannot write " + temporary.string());
            }
            out << file.text;
            out.close();
            if (!out) {
                throw Error("Cannot write " + temporary.string());
            }
        }
        std::filesystem::rename(temporary, path);
    }
}

}  // namespace kestle::aotgen
