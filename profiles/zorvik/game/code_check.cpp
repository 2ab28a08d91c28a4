/*
 * Compares tables of expected words with guest memory and logs the first mismatch. Both check_code
 * overloads share one walk over the rows and differ in the row type and in the function that
 * formats the log line. The result is true when the whole table matches, which includes an empty
 * table.
 */
#include "profiles/zorvik/game/code_check.h"

#include <cstdio>

namespace zorvik::camera {

namespace {

// The row type needs just an address and an expected word; report runs at most once, because the
// walk ends after it.
template <typename Row, typename Report>
bool walk(const kestle::GuestMemory& memory, std::span<const Row> table, Report report) {
    for (const Row& row : table) {
        // Unmapped memory cannot hold the expected word; reading it would throw.
        if (!memory.contains(row.address, 4)) return false;
        const std::uint32_t found = memory.load32(row.address);
        if (found != row.expected) {
            report(row, found);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string annotated_difference(const char* tag, std::uint32_t address, std::uint32_t found,
                                 const CodeWord& row, const char* consequence) {
    char numbers[96];
    // With eight digits per number this text is 68 characters, so it fits the buffer; tag, note
    // and consequence vary in length and are joined as strings instead.
    std::snprintf(numbers, sizeof numbers, "] game code differs at 0x%08X: 0x%08X, expected 0x%08X (", address, found,
                  row.expected);
    // Building a string from a null pointer is undefined, so a row without a note prints empty
    // parentheses.
    return std::string("[") + tag + numbers + (row.note ? row.note : "") + "); " + consequence;
}

std::string plain_difference(const char* tag, std::uint32_t address, std::uint32_t found, std::uint32_t expected,
                             const char* consequence) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "] game code differs at 0x%x: 0x%x, expected 0x%x; ", address, found,
                  expected);
    return std::string("[") + tag + numbers + consequence;
}

bool check_code(const kestle::GuestMemory& memory, std::span<const CodeWord> table, const char* tag,
                const char* consequence, std::ostream& log) {
    return walk(memory, table, [&](const CodeWord& row, std::uint32_t found) {
        log << annotated_difference(tag, row.address, found, row, consequence) << '\n' << std::flush;
    });
}

bool check_code(const kestle::GuestMemory& memory, std::span<const PlainWord> table, const char* tag,
                const char* consequence, std::ostream& log) {
    return walk(memory, table, [&](const PlainWord& row, std::uint32_t found) {
        log << plain_difference(tag, row.address, found, row.expected, consequence) << '\n' << std::flush;
    });
}

}  // namespace zorvik::camera
