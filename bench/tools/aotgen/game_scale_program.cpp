// Writes a guest executable of a game's code size for the game-scale
// benchmark of translated code against the interpreter.
//
//   game_scale_program <out.elf> <straight|branchy|call_ptr|call_far|call_ptr_loop> <code bytes>
//                      [<native prefix> <native namespace> <native shards>]
//
// Code starts at 0x08804000 with a driver that calls every function of the
// program once per pass while k0 counts passes down, then jumps to
// 0x08800000, where the benchmark registers a host function that stops the
// run. The functions are made of a few compiled-code idioms with varying
// registers and offsets (so the host's predictors see code as regular as a
// game's while the footprint is the whole program's):
// - straight: functions of 1 KiB of plain instructions, called by JAL;
// - branchy: the same with forward branches taken about half the time;
// - call_ptr: functions of 8 words called through a table of pointers in
//   data (LW, then JALR), in shuffled order;
// - call_far: the same functions called by JAL from a driver in units of its
//   own, in shuffled order, so every call crosses units;
// - call_ptr_loop: as call_ptr, with a function of 16 words holding a short
//   counted loop after each 8-word one, both in the shuffled table, so that
//   the calls land in code that shares its host code with loops (as a
//   game's code mixes them).
//
// With the last three arguments it also writes the program's native twin
// (game_scale_native.h).
//
// Register conventions (set by the benchmark): t0-s7 hold data, gp the
// scratch memory base, sp a stack in it, k0 the pass count. Functions write
// t0-s7 and t9 only; the driver keeps its table pointers in k1 and v1.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/guest_code.h"
#include "game_scale_native.h"
#include "platform/atomic_file.h"

namespace {

using vosk::bench::append_idiom;
using vosk::bench::data_register;
using vosk::bench::i_type;
using vosk::bench::j_type;
using vosk::bench::kGp;
using vosk::bench::kScratch;
using vosk::bench::kSp;
using vosk::bench::r_type;
using vosk::bench::u32;

constexpr u32 kCodeBase = 0x08804000;
constexpr u32 kTable = 0x08C00000;
constexpr u32 kExit = 0x08800000;

constexpr u32 kV0 = 2, kV1 = 3, kT9 = 25, kK0 = 26, kK1 = 27, kRa = 31;

u32 jr(u32 rs) { return r_type(rs, 0, 0, 0, 0x08); }
u32 jalr(u32 rs) { return r_type(rs, 0, kRa, 0, 0x09); }

// A function of `words` words ending in `jr ra` and its delay slot.
void append_function(std::vector<u32>& out, u32 words, bool branchy, std::mt19937& random) {
    const std::size_t start = out.size();
    const std::size_t body_end = start + words - 2;
    while (out.size() < body_end) {
        if (branchy && random() % 3 == 0 && body_end - out.size() >= 7) {
            // A forward branch on one bit of a data register over the idiom
            // after its delay slot.
            out.push_back(i_type(0x0C, data_register(random), kT9, 1u << (random() % 8)));  // andi t9
            const std::size_t branch = out.size();
            out.push_back(0);
            out.push_back(r_type(data_register(random), 0, kT9, 0, 0x21));  // delay slot: a move
            append_idiom(out, random);
            if (out.size() > body_end) out.resize(body_end, 0);
            const u32 k = static_cast<u32>(out.size() - branch - 1);
            out[branch] = i_type(random() % 2 == 0 ? 0x04 : 0x05, kT9, 0, k);  // beq/bne t9, zero
        } else {
            append_idiom(out, random);
        }
    }
    // An idiom cut at the end is harmless: every word is a whole instruction.
    out.resize(body_end, 0);
    out.push_back(jr(kRa));
    out.push_back(0);
}

// A function of 16 words whose middle is a loop of five plain words run
// three times, counted down in t9.
void append_loop_function(std::vector<u32>& out, std::mt19937& random) {
    constexpr u32 kWords = 16, kBody = 5, kTurns = 3;
    const std::size_t start = out.size();
    out.push_back(i_type(0x09, 0, kT9, kTurns));  // addiu t9, zero, turns
    const std::size_t head = out.size();
    while (out.size() < head + kBody) append_idiom(out, random);
    out.resize(head + kBody);
    out.push_back(i_type(0x09, kT9, kT9, 0xFFFF));  // addiu t9, t9, -1
    const std::size_t branch = out.size();
    out.push_back(i_type(0x05, kT9, 0, static_cast<u32>(static_cast<int>(head) - static_cast<int>(branch) - 1)));
    out.push_back(0);
    while (out.size() < start + kWords - 2) append_idiom(out, random);
    out.resize(start + kWords - 2);
    out.push_back(jr(kRa));
    out.push_back(0);
}

struct Program {
    std::vector<u32> code;
    std::vector<u32> table;
    u32 function_words = 0;
    std::vector<u32> calls;  // the functions in the order the driver calls them
};

Program make_program(const std::string& kind, u32 bytes) {
    std::mt19937 random(0x5EED0000u + bytes + static_cast<u32>(kind.size()));
    Program p;
    const bool through_table = kind == "call_ptr" || kind == "call_ptr_loop";
    const bool calls = through_table || kind == "call_far";
    const bool with_loops = kind == "call_ptr_loop";
    // call_ptr_loop: a leaf of 8 words and a function with a loop of 16 per
    // pair, the loop's function at odd indices.
    const u32 function_words = calls ? 8 : 256;
    const u32 pair_words = 8 + 16;
    // Driver words per function: a JAL and its delay slot (none for the
    // table's loop).
    const u32 per_call = through_table ? 0 : 2;
    constexpr u32 kDriverWords = 16;
    const u32 functions = with_loops ? 2 * ((bytes / 4 - kDriverWords) / pair_words)
                                     : (bytes / 4 - kDriverWords) / (function_words + per_call);
    std::vector<u32> order(functions);
    for (u32 i = 0; i < functions; ++i) order[i] = i;
    if (calls) std::shuffle(order.begin(), order.end(), random);

    // The driver's length is known before the functions are placed.
    // A branch back to the start reaches 32768 words; a longer driver jumps.
    const bool driver_jumps_back = 2 * functions + 2 > 0x8000;
    const u32 driver_words = through_table ? 14 : 2 * functions + (driver_jumps_back ? 7 : 6);
    const u32 first_function = kCodeBase + 4 * driver_words;
    const auto function_at = [&](u32 i) {
        return with_loops ? first_function + 4 * (pair_words * (i / 2) + 8 * (i % 2))
                          : first_function + 4 * function_words * i;
    };
    p.function_words = with_loops ? 16 : function_words;
    for (const u32 i : order) p.calls.push_back(function_at(i));
    std::vector<u32>& c = p.code;
    if (through_table) {
        const u32 table_end = kTable + 4 * functions;
        // pass: k1 = table, v1 = table end
        c.push_back(i_type(0x0F, 0, kK1, kTable >> 16));                            // lui k1
        c.push_back(i_type(0x0D, kK1, kK1, kTable & 0xFFFF));                       // ori k1
        c.push_back(i_type(0x0F, 0, kV1, table_end >> 16));                         // lui v1
        c.push_back(i_type(0x0D, kV1, kV1, table_end & 0xFFFF));                    // ori v1
        // loop: v0 = *k1; call it; k1 += 4 in the delay slot
        c.push_back(i_type(0x23, kK1, kV0, 0));                                     // lw v0, 0(k1)
        c.push_back(jalr(kV0));                                                     // jalr v0
        c.push_back(i_type(0x09, kK1, kK1, 4));                                     // addiu k1, k1, 4
        c.push_back(i_type(0x05, kK1, kV1, static_cast<u32>(-4)));                  // bne k1, v1, loop
        c.push_back(0);
        c.push_back(i_type(0x09, kK0, kK0, 0xFFFF));                                // addiu k0, k0, -1
        c.push_back(i_type(0x05, kK0, 0, static_cast<u32>(-11)));                   // bne k0, zero, pass
        c.push_back(0);
        c.push_back(j_type(0x02, kExit));                                           // j exit
        c.push_back(0);
        for (const u32 i : order) p.table.push_back(function_at(i));
    } else {
        for (const u32 i : order) {
            c.push_back(j_type(0x03, function_at(i)));  // jal
            c.push_back(0);
        }
        c.push_back(i_type(0x09, kK0, kK0, 0xFFFF));  // addiu k0, k0, -1
        if (driver_jumps_back) {
            c.push_back(i_type(0x04, kK0, 0, 3));       // beq k0, zero, the exit
            c.push_back(0);
            c.push_back(j_type(0x02, kCodeBase));       // j start
            c.push_back(0);
        } else {
            c.push_back(i_type(0x05, kK0, 0, static_cast<u32>(-(2 * static_cast<int>(functions) + 2))));  // bne k0, zero, start
            c.push_back(0);
        }
        c.push_back(j_type(0x02, kExit));  // j exit
        c.push_back(0);
        if (!driver_jumps_back) c.push_back(0);
    }
    if (c.size() != driver_words) {
        std::cerr << "game_scale_program: driver of " << c.size() << " words, " << driver_words << " planned\n";
        std::exit(1);
    }
    for (u32 i = 0; i < functions; ++i) {
        if (with_loops && i % 2 == 1) {
            append_loop_function(c, random);
        } else {
            append_function(c, function_words, kind == "branchy", random);
        }
    }
    return p;
}

void put32(std::vector<std::uint8_t>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, u32 v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A fixed-address MIPS ELF with two load segments: the code and the table.
std::vector<std::uint8_t> elf_image(const std::vector<u32>& code, const std::vector<u32>& table) {
    constexpr u32 kHeader = 52, kPhdr = 32;
    const u32 code_offset = 0x100;
    const u32 table_offset = code_offset + static_cast<u32>(code.size()) * 4;
    std::vector<std::uint8_t> out;
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), ident, ident + 16);
    put16(out, 2);          // ET_EXEC
    put16(out, 8);          // EM_MIPS
    put32(out, 1);          // version
    put32(out, kCodeBase);  // entry
    put32(out, kHeader);    // phoff
    put32(out, 0);          // shoff
    put32(out, 0);          // flags
    put16(out, kHeader);
    put16(out, kPhdr);
    put16(out, 2);  // phnum
    put16(out, 40);
    put16(out, 0);  // shnum
    put16(out, 0);
    // An empty table still gets its segment (one word), which no code reads.
    const u32 table_bytes = std::max<u32>(4, static_cast<u32>(table.size()) * 4);
    const u32 segments[2][4] = {{code_offset, kCodeBase, static_cast<u32>(code.size()) * 4, 5},
                                {table_offset, kTable, table_bytes, 4}};
    for (const auto& s : segments) {
        put32(out, 1);  // PT_LOAD
        put32(out, s[0]);
        put32(out, s[1]);
        put32(out, s[1]);
        put32(out, s[2]);
        put32(out, s[2]);
        put32(out, s[3]);
        put32(out, 4);
    }
    out.resize(code_offset, 0);
    for (const u32 w : code) put32(out, w);
    for (const u32 w : table) put32(out, w);
    if (table.empty()) put32(out, 0);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 7) {
        std::cerr << "usage: game_scale_program <out.elf> <straight|branchy|call_ptr|call_far|call_ptr_loop> <code bytes>"
                     " [<native prefix> <native namespace> <native shards>]\n";
        return 2;
    }
    const std::string kind = argv[2];
    if (kind != "straight" && kind != "branchy" && kind != "call_ptr" && kind != "call_far" && kind != "call_ptr_loop") {
        std::cerr << "game_scale_program: unknown kind " << kind << "\n";
        return 2;
    }
    char* end = nullptr;
    const unsigned long bytes = std::strtoul(argv[3], &end, 0);
    if (end == argv[3] || *end != '\0' || bytes < 4096 || bytes > (4u << 20) || bytes % 4 != 0) {
        std::cerr << "game_scale_program: the code size must be 4 KiB to 4 MiB, in words\n";
        return 2;
    }
    const Program p = make_program(kind, static_cast<u32>(bytes));
    if (argc == 7) {
        const unsigned long shards = std::strtoul(argv[6], &end, 10);
        if (end == argv[6] || *end != '\0' || shards < 1 || shards > 64) {
            std::cerr << "game_scale_program: the native shards must be 1 to 64\n";
            return 2;
        }
        vosk::bench::NativeTwin twin;
        twin.name = argv[5];
        twin.through_table = kind == "call_ptr" || kind == "call_ptr_loop";
        twin.code = p.code;
        twin.code_base = kCodeBase;
        twin.function_words = p.function_words;
        twin.calls = p.calls;
        std::string error;
        if (!vosk::bench::write_native_twin(twin, argv[4], static_cast<unsigned>(shards), &error)) {
            std::cerr << "game_scale_program: " << error << "\n";
            return 1;
        }
    }
    const std::vector<std::uint8_t> image = elf_image(p.code, p.table);
    // Written whole under a temporary name, synced, then renamed over the output.
    vosk::platform::AtomicFileWriter file(argv[1]);
    std::string error;
    if (!file.open(&error) || !file.write(image.data(), image.size(), &error) || !file.commit(&error)) {
        std::cerr << "game_scale_program: " << error << "\n";
        return 1;
    }
    return 0;
}
