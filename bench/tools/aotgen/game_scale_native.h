#pragma once

// The native twin of a game-scale program: each guest function written as
// a plain host function, with the guest registers and the scratch memory in
// arrays, no checks, and no way in but the function's first word; the
// driver calls them in the program's order (through a table of pointers for
// call_ptr, by direct calls otherwise). It is what the same program costs
// as ordinary native code on this machine, the ceiling of its translation.

#include <cstdint>
#include <string>
#include <vector>

namespace vosk::bench {

struct NativeTwin {
    std::string name;               // C++ namespace of the twin
    bool through_table = false;     // call_ptr, call_ptr_loop: the driver calls through pointers
    std::vector<std::uint32_t> code;  // the guest code, from code_base
    std::uint32_t code_base = 0;
    std::uint32_t function_words = 0;  // the longest function's words
    std::vector<std::uint32_t> calls;  // function addresses in call order
};

// Writes the twin as `shards` files of functions, `<prefix>_NN.cpp`, and its
// driver, `<prefix>_driver.cpp`, which defines
// `void <name>::run(uint32_t* registers, uint32_t* scratch, uint32_t passes)`.
// False with `error` set when a word has no native form or a write fails.
bool write_native_twin(const NativeTwin& twin, const std::string& prefix, unsigned shards, std::string* error);

}  // namespace vosk::bench
