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

}  // namespace zorvik::camera
