// What a library the overlay template makes shows the dynamic linker: the
// two exports under their C names, imports only of the runtime and the
// C and C++ libraries, and every runtime import defined by the program.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Symbol {
    char type = 0;
    std::string name;
};

// nm's lines: sixteen address columns (blank when undefined), the type
// letter, the name.
std::vector<Symbol> nm(const std::string& options, const std::string& file) {
    const std::string command = std::string("'") + NM_PROGRAM + "' " + options + " '" + file + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<Symbol> symbols;
    if (!pipe) return symbols;
    std::array<char, 4096> line;
    while (fgets(line.data(), line.size(), pipe.get()) != nullptr) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.size() <= 19 || text[16] != ' ' || text[18] != ' ') continue;
        symbols.push_back({text[17], text.substr(19)});
    }
    return symbols;
}

// Symbols of the program's own namespaces, by their linkage names.
bool is_runtime_symbol(const std::string& name) {
    // kestle_aot_: the guest memory slow-path stubs translated code calls.
    for (const char* prefix : {"_ZN6kestle", "_ZNK6kestle", "_ZN6zorvik", "_ZNK6zorvik", "kestle_aot_"}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// A symbol the C or C++ runtime libraries provide, bound by its version.
bool is_system_library_symbol(const std::string& name) {
    const auto at = name.find('@');
    if (at == std::string::npos) return false;
    const std::string version = name.substr(at + 1);
    for (const char* prefix : {"GLIBC_", "GLIBCXX_", "CXXABI_", "GCC_"}) {
        if (version.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The sanitizers' instrumentation calls into their runtime, which a
// sanitizer build links into the program.
bool is_sanitizer_symbol(const std::string& name) {
    for (const char* prefix : {"__asan_", "__ubsan_", "__sanitizer_", "__sancov_"}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(OverlayLibrarySymbols, ExportsTheTwoEntryPointsUnmangled) {
    std::set<std::string> functions;
    for (const Symbol& s : nm("-D --defined-only", ARDWICK_LIBRARY)) {
        EXPECT_TRUE(s.type == 'T' || s.type == 'W') << s.type << " " << s.name;
        functions.insert(s.name);
    }
    EXPECT_EQ(functions, (std::set<std::string>{"zorvik_overlay_info", "zorvik_register_overlay"}));
}

TEST(OverlayLibrarySymbols, ImportsOnlyWhatTheProgramAndTheSystemLibrariesDefine) {
    std::set<std::string> program;
    for (const Symbol& s : nm("-D --defined-only", VOSK_PROGRAM)) program.insert(s.name);
    ASSERT_FALSE(program.empty()) << VOSK_PROGRAM;

    std::set<std::string> runtime_imports;
    std::ostringstream strays;
    for (const Symbol& s : nm("-D -u", ARDWICK_LIBRARY)) {
        if (is_runtime_symbol(s.name)) {
            runtime_imports.insert(s.name);
            if (!program.contains(s.name)) strays << "\n  not exported by Vosk: " << s.name;
        } else if (s.type == 'w') {
            // Weak references the toolchain's start-up code makes; absent is fine.
            const std::string name = s.name.substr(0, s.name.find('@'));
            if (name != "__gmon_start__" && name != "__cxa_finalize" && name.rfind("_ITM_", 0) != 0) {
                strays << "\n  weak: " << s.name;
            }
        } else if (!is_system_library_symbol(s.name) && !is_sanitizer_symbol(s.name)) {
            strays << "\n  " << s.name;
        }
    }
    EXPECT_EQ(strays.str(), "");
    // The entry points every library uses.
    for (const char* needed :
         {"_ZN6kestle7Runtime19invoke_chained_callERNS_15AllegrexContextEPNS_11GuestMemory11AotFastViewE",
          "_ZN6kestle7Runtime11unsupportedEjjRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          "_ZN6kestle7Runtime17register_functionEjPFvRS0_RNS_15AllegrexContextEENSt7__cxx1112basic_"
          "stringIcSt11char_traitsIcESaIcEEE"}) {
        EXPECT_TRUE(runtime_imports.contains(needed)) << needed;
    }
}

TEST(OverlayLibrarySymbols, TheProgramExportsEveryEntryPointALibraryMayImport) {
    std::set<std::string> program;
    for (const Symbol& s : nm("-D --defined-only -C", VOSK_PROGRAM)) program.insert(s.name);
    for (const char* entry : {
             "kestle::Runtime::register_function(unsigned int, void (*)(kestle::Runtime&, kestle::AllegrexContext&), "
             "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)",
             "kestle::Runtime::invoke_chained_call(kestle::AllegrexContext&, kestle::GuestMemory::AotFastView*)",
             "kestle::Runtime::unsupported(unsigned int, unsigned int, std::__cxx11::basic_string<char, "
             "std::char_traits<char>, std::allocator<char> > const&)",
             "kestle::GuestMemory::aot_load8_slow(unsigned int) const",
             "kestle::GuestMemory::aot_load16_slow(unsigned int) const",
             "kestle::GuestMemory::aot_load32_slow(unsigned int) const",
             "kestle::GuestMemory::aot_store8_slow(unsigned int, unsigned char)",
             "kestle::GuestMemory::aot_store16_slow(unsigned int, unsigned short)",
             "kestle::GuestMemory::aot_store32_slow(unsigned int, unsigned int)",
             "kestle::interpret_allegrex(kestle::Runtime&, kestle::AllegrexContext&, unsigned long)",
             "zorvik::prepare_tesk_overlay(kestle::Runtime&, kestle::AllegrexContext const&)",
             "zorvik::follow_tesk_gather_hook(kestle::Runtime&, kestle::AllegrexContext&, "
             "kestle::GuestMemory::AotFastView&, unsigned int)",
         }) {
        EXPECT_TRUE(program.contains(entry)) << entry;
    }
}

}  // namespace
