// aotgen: translates a guest executable or overlay module into the source
// files of its translated units.

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "tools/aotgen/game_facts.h"
#include "tools/aotgen/guest_module.h"
#include "tools/aotgen/module_writer.h"

namespace {

using kestle::u32;
using kestle::u64;

constexpr const char* kUsage =
    "usage: aotgen executable <elf> --out <dir> [--base <address>] [--code-end <address>]\n"
    "                         [--namespace <ns>] [--shards <n>]\n"
    "       aotgen overlay <image or elf> --out <dir> --base <address> --library <name>\n"
    "                      [--code-size <bytes>] [--image-size <bytes>] [--module-name <name>]\n"
    "                      [--shards <n>]\n";

struct UsageError {
    std::string message;
};

u32 parse_number(const std::string& option, const std::string& text) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        throw UsageError{option + " needs an unsigned number, not \"" + text + "\""};
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > 0xFFFFFFFFull) {
        throw UsageError{option + " needs an unsigned 32-bit number, not \"" + text + "\""};
    }
    return static_cast<u32>(value);
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        throw UsageError{"a mode and an input are needed"};
    }
    const std::string mode = args[0];
    if (mode != "executable" && mode != "overlay") {
        throw UsageError{"unknown mode " + mode};
    }
    const std::filesystem::path input = args[1];
    std::optional<std::filesystem::path> out;
    std::optional<u32> base, code_end, code_size, image_size;
    std::optional<std::string> library, module_name, ns;
    u32 shards = 1;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option.rfind("--", 0) != 0) {
            throw UsageError{"unexpected argument " + option};
        }
        if (i + 1 >= args.size()) {
            throw UsageError{option + " needs a value"};
        }
        const std::string& value = args[++i];
        if (option == "--out") {
            out = value;
        } else if (option == "--base") {
            base = parse_number(option, value);
        } else if (option == "--code-end" && mode == "executable") {
            code_end = parse_number(option, value);
        } else if (option == "--namespace" && mode == "executable") {
            ns = value;
        } else if (option == "--shards") {
            shards = parse_number(option, value);
        } else if (option == "--library" && mode == "overlay") {
            library = value;
        } else if (option == "--code-size" && mode == "overlay") {
            code_size = parse_number(option, value);
        } else if (option == "--image-size" && mode == "overlay") {
            image_size = parse_number(option, value);
        } else if (option == "--module-name" && mode == "overlay") {
            module_name = value;
        } else {
            throw UsageError{"unknown option " + option + " for " + mode};
        }
    }
    if (!out) {
        throw UsageError{"--out is needed"};
    }

    kestle::aotgen::GuestModule module;
    kestle::aotgen::TranslationOptions options;
    options.shards = shards;
    if (mode == "executable") {
        kestle::aotgen::ExecutableOptions read;
        if (base) read.base = *base;
        read.code_end = code_end;
        module = kestle::aotgen::read_executable(input, read);
        if (ns) options.cpp_namespace = *ns;
    } else {
        if (!base || !library) {
            throw UsageError{"overlay needs --base and --library"};
        }
        kestle::aotgen::OverlayOptions read;
        read.base = *base;
        read.library_name = *library;
        read.code_size = code_size;
        read.image_size = image_size;
        read.module_name = module_name;
        module = kestle::aotgen::read_overlay_module(input, read);
        options.cpp_namespace = "kestle::overlay_" + *library;
    }

    const kestle::aotgen::GameFacts facts = kestle::aotgen::game_facts_for(module);
    kestle::aotgen::TranslationSummary summary;
    const auto files = kestle::aotgen::translate_module(module, facts, options, &summary);
    kestle::aotgen::write_generated_files(*out, files);
    std::cout << "[aotgen] " << module.source_name << ": " << summary.units << " units, " << summary.words
              << " words, " << summary.chained_instances << " chained call targets, " << summary.gather_hooks
              << " hook sites -> " << out->string() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "aotgen: " << e.message << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "aotgen: " << e.what() << "\n";
        return 1;
    }
}
