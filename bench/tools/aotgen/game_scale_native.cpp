#include "game_scale_native.h"

#include <cstdio>
#include <set>

#include "platform/atomic_file.h"

namespace vosk::bench {
namespace {

using u32 = std::uint32_t;

// The scratch memory is 128 KiB: every address the programs make lies in
// it, so a mask to its words maps each one as the guest's memory would.
constexpr u32 kScratchWordMask = 0x7FFF;

std::string hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08Xu", v);
    return text;
}

std::string function_name(u32 address) {
    char text[16];
    std::snprintf(text, sizeof text, "f_%08X", address);
    return text;
}

std::string reg(u32 n) { return n == 0 ? std::string("0u") : "r[" + std::to_string(n) + "]"; }

std::string word_at(u32 base, u32 offset) {
    const std::string address =
        offset == 0 ? reg(base) : "(" + reg(base) + " + " + hex(offset) + ")";
    return "m[(" + address + " >> 2) & " + hex(kScratchWordMask) + "]";
}

// One plain word as a statement; false for a word with no native form here.
bool plain_statement(u32 w, std::string& out) {
    const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, sa = (w >> 6) & 31;
    const u32 imm = w & 0xFFFF;
    const u32 simm = static_cast<u32>(static_cast<std::int32_t>(static_cast<std::int16_t>(imm)));
    const auto set = [&](u32 to, const std::string& value) {
        if (to != 0) out += reg(to) + " = " + value + "; ";
        return true;
    };
    if (w == 0) return true;
    switch (op) {
    case 0x00:
        switch (w & 63) {
        case 0x00: return set(rd, reg(rt) + " << " + std::to_string(sa));
        case 0x02: return set(rd, reg(rt) + " >> " + std::to_string(sa));
        case 0x21: return set(rd, reg(rs) + " + " + reg(rt));
        case 0x26: return set(rd, reg(rs) + " ^ " + reg(rt));
        case 0x2B: return set(rd, "(" + reg(rs) + " < " + reg(rt) + " ? 1u : 0u)");
        default: return false;
        }
    case 0x09: return set(rt, reg(rs) + " + " + hex(simm));
    case 0x0C: return set(rt, reg(rs) + " & " + hex(imm));
    case 0x0D: return set(rt, reg(rs) + " | " + hex(imm));
    case 0x0F: return set(rt, hex(imm << 16));
    case 0x23: return set(rt, word_at(rs, simm));
    case 0x2B: out += word_at(rs, simm) + " = " + reg(rt) + "; "; return true;
    default: return false;
    }
}

// A guest function from its first word to its `jr ra` and delay slot, with
// its branches (forward, or back to the head of a loop) as gotos.
bool write_function(const NativeTwin& twin, u32 start, std::string& out, std::string* error) {
    const u32 first = (start - twin.code_base) / 4;
    u32 end = first + twin.function_words;
    if (start < twin.code_base || end > twin.code.size()) {
        *error = "a function lies outside the code";
        return false;
    }
    // A shorter function ends after the delay slot of its `jr ra`.
    for (u32 i = first; i + 1 < end; ++i) {
        if (twin.code[i] == 0x03E00008u) {
            end = i + 2;
            break;
        }
    }
    const auto is_branch = [&](u32 w) { return (w >> 26) == 0x04 || (w >> 26) == 0x05; };
    std::set<u32> targets;
    for (u32 i = first; i < end; ++i) {
        const u32 w = twin.code[i];
        if (is_branch(w)) targets.insert(i + 1 + static_cast<u32>(static_cast<std::int16_t>(w & 0xFFFF)));
    }
    out += "void " + function_name(start) + "(u32* __restrict r, u32* __restrict m) {\n    ";
    bool returned = false;
    for (u32 i = first; i < end && !returned; ++i) {
        if (targets.count(i) != 0) out += "\nL" + std::to_string(i - first) + ":; ";
        const u32 w = twin.code[i];
        const u32 rs = (w >> 21) & 31, rt = (w >> 16) & 31;
        if (is_branch(w) || w == 0x03E00008u) {
            if (i + 1 >= end || targets.count(i + 1) != 0) {
                *error = "a delay slot outside its function or reached by a branch at " + hex(twin.code_base + 4 * i);
                return false;
            }
            std::string delay;
            if (!plain_statement(twin.code[i + 1], delay)) {
                *error = "no native form for the delay slot at " + hex(twin.code_base + 4 * (i + 1));
                return false;
            }
            if (w == 0x03E00008u) {
                out += delay + "return;";
                returned = true;
                continue;
            }
            const u32 target = i + 1 + static_cast<u32>(static_cast<std::int16_t>(w & 0xFFFF));
            if (target == i + 1 || target < first || target >= end) {
                *error = "a branch out of its function at " + hex(twin.code_base + 4 * i);
                return false;
            }
            out += "{ const bool taken = " + reg(rs) + ((w >> 26) == 0x04 ? " == " : " != ") + reg(rt) + "; " + delay +
                   "if (taken) goto L" + std::to_string(target - first) + "; } ";
            ++i;
            continue;
        }
        if (!plain_statement(w, out)) {
            *error = "no native form for the word at " + hex(twin.code_base + 4 * i);
            return false;
        }
    }
    if (!returned) {
        *error = "a function without its return at " + hex(start);
        return false;
    }
    out += "\n}\n";
    return true;
}

bool write_file(const std::string& path, const std::string& text, std::string* error) {
    platform::AtomicFileWriter file(path);
    return file.open(error) && file.write(text.data(), text.size(), error) && file.commit(error);
}

const char* kHead = "// Written by game_scale_program: a game-scale program as native code. Do not edit.\n"
                    "#include <cstdint>\n";

}  // namespace

bool write_native_twin(const NativeTwin& twin, const std::string& prefix, unsigned shards, std::string* error) {
    std::set<u32> seen;
    std::vector<u32> functions;
    for (const u32 f : twin.calls) {
        if (seen.insert(f).second) functions.push_back(f);
    }
    std::string declarations;
    for (const u32 f : functions) declarations += "void " + function_name(f) + "(u32* __restrict r, u32* __restrict m);\n";

    const std::string open = std::string(kHead) + "namespace " + twin.name + " {\nusing u32 = std::uint32_t;\n";
    for (unsigned s = 0; s < shards; ++s) {
        std::string text = open;
        for (std::size_t i = s; i < functions.size(); i += shards) {
            if (!write_function(twin, functions[i], text, error)) return false;
        }
        text += "}\n";
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%02u.cpp", s);
        if (!write_file(prefix + suffix, text, error)) return false;
    }

    std::string driver = open + declarations + "namespace {\n";
    if (twin.through_table) {
        driver += "using Function = void (*)(u32*, u32*);\nconst Function table[] = {\n";
        for (const u32 f : twin.calls) driver += "    " + function_name(f) + ",\n";
        driver += "};\n}\nvoid run(u32* r, u32* m, u32 passes) {\n"
                  "    for (u32 p = 0; p < passes; ++p) {\n        for (const Function f : table) f(r, m);\n    }\n}\n";
    } else {
        driver += "[[gnu::noinline]] void drive(u32* __restrict r, u32* __restrict m) {\n";
        for (const u32 f : twin.calls) driver += "    " + function_name(f) + "(r, m);\n";
        driver += "}\n}\nvoid run(u32* r, u32* m, u32 passes) {\n    for (u32 p = 0; p < passes; ++p) drive(r, m);\n}\n";
    }
    driver += "}\n";
    return write_file(prefix + "_driver.cpp", driver, error);
}

}  // namespace vosk::bench
