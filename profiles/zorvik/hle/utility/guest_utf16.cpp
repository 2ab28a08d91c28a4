/*
 * Converts text between UTF-16 units in guest memory and UTF-8 strings on the host. Reading joins
 * surrogate pairs and encodes each code point with append_utf8. Writing decodes with code_points
 * and builds the complete unit list before it touches guest memory, so a failed write leaves
 * nothing half done.
 */
#include "profiles/zorvik/hle/utility/guest_utf16.h"

#include <vector>

#include "runtime/guest_memory.h"

namespace zorvik {

namespace {

// Encodes by size alone and does not reject surrogates: 0xD800 becomes ED A0 80.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Lenient: the lead byte says the length, following bytes give six bits
// each unchecked, and a sequence cut by the end keeps what it read.
std::vector<std::uint32_t> code_points(std::string_view text) {
    std::vector<std::uint32_t> points;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i++]);
        std::uint32_t cp = lead;
        std::size_t more = 0;
        // A byte below 0xC0, a stray continuation byte included, stands for itself as one code
        // point. For C3 A9 the lead leaves 3, and the next byte makes it 0xE9.
        if (lead >= 0xF0) {
            cp = lead & 0x07;
            more = 3;
        } else if (lead >= 0xE0) {
            cp = lead & 0x0F;
            more = 2;
        } else if (lead >= 0xC0) {
            cp = lead & 0x1F;
            more = 1;
        }
        for (; more > 0 && i < text.size(); --more) {
            cp = (cp << 6) | (static_cast<std::uint8_t>(text[i++]) & 0x3F);
        }
        points.push_back(cp);
    }
    return points;
}

}  // namespace

std::string read_guest_utf16(const kestle::GuestMemory& memory, std::uint32_t address, std::uint32_t most) {
    std::string out;
    if (address == 0) {
        return out;
    }
    for (std::uint32_t i = 0; i < most; ++i) {
        const std::uint32_t unit = memory.load16(address + 2 * i);
        if (unit == 0) {
            break;
        }
        // The test of i + 1 keeps the read of the second half within most units; a high surrogate
        // in the last place is encoded alone.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < most) {
            const std::uint32_t low = memory.load16(address + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, unit);
    }
    return out;
}

bool write_guest_utf16(kestle::GuestMemory& memory, std::uint32_t address, std::string_view text,
                       std::uint32_t capacity) {
    if (address == 0 || capacity == 0) {
        return true;
    }
    std::vector<std::uint16_t> units;
    for (const std::uint32_t cp : code_points(text)) {
        const std::size_t needed = cp < 0x10000 ? 1 : 2;
        // One unit is kept for the terminator, and capacity is not 0 here, so the subtraction
        // cannot wrap. With capacity 4 and two units stored, a pair no longer fits and is dropped
        // whole rather than split.
        if (units.size() + needed > capacity - 1) {
            break;
        }
        if (needed == 1) {
            units.push_back(static_cast<std::uint16_t>(cp));
        } else {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            // The low ten bits need no subtraction, since 0x10000 is a multiple of 0x400: 0x1F600
            // gives DE00.
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    units.push_back(0);
    if (!memory.contains(address, 2 * static_cast<std::uint64_t>(units.size()))) {
        return false;
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        memory.store16(address + static_cast<std::uint32_t>(2 * i), units[i]);
    }
    return true;
}

}  // namespace zorvik
