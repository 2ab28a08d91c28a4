#pragma once

// Hooks into the game's own code. A feature knows the game only by address,
// so before it registers anything it proves that guest memory holds exactly
// the words it was written against.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "runtime/runtime.h"

namespace zorvik::camera {

// One expected word of the loaded and relocated executable.
struct CodeWord {
    std::uint32_t address;
    std::uint32_t expected;
    const char* note;  // assembler form, a colon and what the word means to the feature
};

// A word without a note, for features whose log line carries none.
struct PlainWord {
    std::uint32_t address;
    std::uint32_t expected;
};

// "[tag] game code differs at 0xAAAAAAAA: 0xFFFFFFFF, expected 0xEEEEEEEE (note); consequence"
std::string annotated_difference(const char* tag, std::uint32_t address, std::uint32_t found,
                                 const CodeWord& row, const char* consequence);
// "[tag] game code differs at 0xaddr: 0xfound, expected 0xexpected; consequence" (lower case, no padding)
std::string plain_difference(const char* tag, std::uint32_t address, std::uint32_t found, std::uint32_t expected,
                             const char* consequence);

// Walks the table in order and stops at the first row that differs, writing
// one annotated line to `log`. A row outside guest memory also fails the
// check, without a line: the table cannot hold there.
bool check_code(const kestle::GuestMemory& memory, std::span<const CodeWord> table, const char* tag,
                const char* consequence, std::ostream& log);
// The same for plain rows, with the plain line form.
bool check_code(const kestle::GuestMemory& memory, std::span<const PlainWord> table, const char* tag,
                const char* consequence, std::ostream& log);

// The state of one hook: checked once, registered once, and the host
// function it replaced, which it runs to pass a call on.
struct Hook {
    std::uint32_t address = 0;
    bool checked = false;
    bool available = false;
    bool installed = false;
    kestle::RecompiledFunction previous = nullptr;
};

// Checks the previous function and the table once and registers `function`
// at the hook's address under `name` when both hold. Returns whether the
// hook is installed. A missing previous function leaves it off (the caller
// prints its own line when it has one).
bool install_checked_hook(kestle::Runtime& runtime, Hook& hook, std::span<const CodeWord> table,
                          kestle::RecompiledFunction function, std::string name, const char* tag,
                          const char* consequence, std::ostream& log);

// Host function helpers.
// True when the call was not meant for this hook: it has been passed on to
// the previous function unchanged.
bool pass_on_if_elsewhere(const Hook& hook, kestle::Runtime& runtime, kestle::AllegrexContext& ctx);
// Answers for the guest function: v0 = value, back to the guest caller.
void answer(kestle::AllegrexContext& ctx, std::uint32_t value);
// Lets the game's own code run.
void run_previous(const Hook& hook, kestle::Runtime& runtime, kestle::AllegrexContext& ctx);

}  // namespace zorvik::camera
