// Translated code calls nothing outside the runtime operations the unit
// contract allows (and what the compiler itself needs): the undefined
// symbols of generated objects and of an overlay library are checked
// against that list.

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Demangled names, matched from the start.
const std::vector<std::regex>& allowed_symbols() {
    static const std::vector<std::regex> allowed = [] {
        std::vector<std::regex> r;
        for (const char* pattern : {
                 // Chained calls, stops, registration.
                 R"(kestle::Runtime::invoke_chained_call\(.*)",
                 R"(kestle::Runtime::invoke_chained_unit\(.*)",
                 // Reached through the inline direct chained call: its rare
                 // cases and the starvation boundary, out of line.
                 R"(kestle::Runtime::(invoke_chained_direct_rare|finish_chained_direct_rare|chained_direct_boundary)\(.*)",
                 // The same call out of line, made where the call site's size counts.
                 R"(kestle::Runtime::invoke_chained_direct_at\(.*)",
                 // The same for a guest call: the link and the test of the return too.
                 R"(kestle::Runtime::invoke_chained_direct_linked_at\(.*)",
                 R"(kestle::detail::g_runtime_hooks)",
                 // Reached through the inline call through a register: what
                 // follows a counted or switched call, the work accounting,
                 // and the thread-switch generation it compares.
                 R"(kestle::Runtime::(finish_chained_call|account_dispatch_work)\(.*)",
                 R"(kestle::detail::g_switch_generation)",
                 // What follows a copied callee of another unit.
                 R"(kestle::Runtime::finish_chained_copy\(.*)",
                 R"(kestle::Runtime::unsupported\(.*)",
                 R"(kestle::Runtime::arithmetic_overflow\(.*)",
                 R"(kestle::Runtime::register_function\(.*)",
                 R"(kestle::Runtime::register_generated_unit\(.*)",
                 // Guest memory: the fast view's slow paths, unaligned words, SYNC.
                 R"(kestle::GuestMemory::aot_(load|store)(8|16|32)_slow\(.*)",
                 // The same slow paths behind a part view's register-keeping stubs, and the
                 // ordinary call that raises their error again.
                 R"(kestle_aot_((load|store)(8|16|32)_kept|rethrow))",
                 // The one shared slow access of a part that works on the context.
                 R"(kestle::GuestMemory::AotPartView::slow_access\(.*)",
                 R"(kestle::GuestMemory::aot_(load|store)_word_(left|right)\(.*)",
                 R"(kestle::GuestMemory::memory_barrier\(.*)",
                 // The context's FPU and VFPU operations.
                 R"(kestle::AllegrexContext::(fpu_float_to_word|apply_vfpu_source_prefix|read_vfpu_vector_with_source_prefix|write_vfpu_vector_with_destination_prefix|execute_vfpu_[a-z0-9_]+|vfpu_minmax_bits|vfpu_shrink_to_half_bits|vfpu_expand_half_bits)\(.*)",
                 // The patched-lobby hook of the game's main module.
                 R"(zorvik::follow_tesk_gather_hook\(.*)",
                 // Host math.
                 R"((sqrtf|sinf|cosf|asinf|log2f|exp2f|ldexpf|floor|ceil|trunc|floorf|ceilf|truncf|sqrt|fmin|fmax|fminf|fmaxf)(@.*)?)",
                 // What the compiler and the standard library's strings need.
                 R"(operator new\(.*)", R"(operator delete\(.*)", R"(__cxa_[a-z_]+(@.*)?)", R"(_Unwind_Resume(@.*)?)",
                 R"(__gxx_personality_v0(@.*)?)", R"(std::terminate\(\)(@.*)?)", R"(std::__throw_[a-z_]+\(.*)", R"(std::__cxx11::basic_string<.*)",
                 R"((memcpy|memmove|memset|strlen)(@.*)?)", R"(__stack_chk_fail(@.*)?)", R"(_GLOBAL_OFFSET_TABLE_)",
                 R"(_ITM_[A-Za-z]+)", R"(__gmon_start__)", R"(__dso_handle)",
                 // The sanitizers' instrumentation (sanitizer builds only), and
                 // the type information UBSan checks indirect calls against.
                 R"((__asan_|__ubsan_|__sanitizer_|__sancov_|__start___sancov_|__stop___sancov_)[A-Za-z0-9_]+)",
                 R"(vtable for __cxxabiv1::__function_type_info(@.*)?)"}) {
            r.emplace_back(pattern);
        }
        return r;
    }();
    return allowed;
}

// llvm-nm leaves versioned names ("_Znwm@GLIBCXX_3.4") mangled; GNU nm
// does not. Demangled here so both read the same.
std::string demangled(const std::string& name) {
    const auto at = name.find('@');
    if (name.rfind("_Z", 0) != 0 || at == std::string::npos) return name;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(
        abi::__cxa_demangle(name.substr(0, at).c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? plain.get() + name.substr(at) : name;
}

// Symbol names from nm's output; member headers ("x.o:") and blank lines carry none.
std::vector<std::string> nm_names(const std::string& options, const std::string& file) {
    const std::string command = std::string("'") + NM_PROGRAM + "' -C " + options + " '" + file + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> names;
    if (!pipe) return names;
    std::array<char, 4096> line;
    while (fgets(line.data(), line.size(), pipe.get()) != nullptr) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // 64-bit nm: sixteen address columns (blank when undefined), the
        // type letter at column 17 and the name from column 19.
        if (text.size() <= 19 || text[16] != ' ' || text[18] != ' ') continue;
        names.push_back(demangled(text.substr(19)));
    }
    return names;
}

// Undefined symbols, without those another member of the same archive defines.
std::vector<std::string> undefined_symbols(const std::string& file, bool dynamic) {
    const std::vector<std::string> undefined = nm_names(dynamic ? "-D -u" : "-u", file);
    const std::vector<std::string> defined = nm_names(dynamic ? "-D --defined-only" : "--defined-only", file);
    const std::set<std::string> own(defined.begin(), defined.end());
    std::vector<std::string> out;
    for (const std::string& s : undefined) {
        if (!own.contains(s)) out.push_back(s);
    }
    return out;
}

std::set<std::string> unexpected(const std::vector<std::string>& symbols) {
    std::set<std::string> out;
    for (const std::string& s : symbols) {
        bool ok = false;
        for (const std::regex& r : allowed_symbols()) {
            if (std::regex_match(s, r)) {
                ok = true;
                break;
            }
        }
        if (!ok) out.insert(s);
    }
    return out;
}

std::string joined(const std::set<std::string>& names) {
    std::ostringstream out;
    for (const std::string& n : names) out << "\n  " << n;
    return out.str();
}

TEST(GeneratedCode, ObjectsCallOnlyTheAllowedRuntimeEntryPoints) {
    std::stringstream archives(GENERATED_ARCHIVES);
    std::string archive;
    int checked = 0;
    while (std::getline(archives, archive, ':')) {
        const std::vector<std::string> symbols = undefined_symbols(archive, false);
        ASSERT_FALSE(symbols.empty()) << "no output from nm for " << archive;
        const std::set<std::string> all(symbols.begin(), symbols.end());
        // The list really holds translated code's calls.
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& s) {
            return s.rfind("kestle::Runtime::register_function(", 0) == 0;
        })) << archive;
        EXPECT_EQ(unexpected(symbols), std::set<std::string>()) << archive << ":" << joined(unexpected(symbols));
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(GeneratedCode, OverlayLibraryImportsOnlyTheAllowedRuntimeEntryPoints) {
    const std::vector<std::string> symbols = undefined_symbols(OVERLAY_LIBRARY, true);
    ASSERT_FALSE(symbols.empty());
    const std::set<std::string> all(symbols.begin(), symbols.end());
    EXPECT_TRUE(all.count("kestle::Runtime::invoke_chained_call(kestle::AllegrexContext&, kestle::GuestMemory::AotFastView*)"))
        << joined(all);
    EXPECT_EQ(unexpected(symbols), std::set<std::string>()) << joined(unexpected(symbols));
    // An overlay library never uses the main module's direct chained calls or unit table.
    for (const std::string& s : all) {
        EXPECT_EQ(s.find("register_generated_unit"), std::string::npos);
        EXPECT_EQ(s.find("invoke_chained_unit"), std::string::npos);
    }
}

}  // namespace
