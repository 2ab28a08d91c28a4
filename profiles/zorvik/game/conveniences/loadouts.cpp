/*
 * Keeps four named sets of items and moves items between the hunter's pouch and item box in guest
 * memory. Requests only post an index in the shared table; loadouts_frame() collects them and acts
 * if camera::restock_offered() allows it. The table is filled from a text file on first use
 * through table(), and saving or renaming writes all four lines back. Saving and loading both
 * begin with hunter_save_data(), whose range checks cover the pouch and box accesses that follow.
 */
#include "profiles/zorvik/game/conveniences/loadouts.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/game/conveniences/map_conveniences.h"
#include "profiles/zorvik/install/data_directory.h"

namespace zorvik::game {

namespace {

using u32 = std::uint32_t;

constexpr u32 name_text = 0x089D15AB;
constexpr u32 name_text_end = 0x089D95AB;

// Each request is a single slot holding 0 to 3, or -1 for none; a newer request replaces one not
// yet taken.
struct Table {
    std::array<Loadout, 4> loadouts;
    bool read = false;
    std::atomic<int> save_request{-1};
    std::atomic<int> load_request{-1};
};

// The bare table, without reading the file. Posting a request and resetting use this one; code
// that needs the loadouts themselves goes through table().
Table& loadout_table() {
    static Table table;
    return table;
}

// Accepts digits only. Nine of them reach at most 999999999, which fits in 32 bits, so the sum
// cannot overflow.
std::optional<u32> decimal(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    u32 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<u32>(c - '0');
    }
    return value;
}

void load_loadouts(Table& t) {
    // Set before the read, so a missing file or folder is not tried again on every call.
    t.read = true;
    std::string text;
    try {
        std::ifstream in(loadouts_path(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    } catch (const std::exception&) {
        // No data folder: the defaults.
    }
    t.loadouts = parse_loadouts(text);
}

Table& table() {
    Table& t = loadout_table();
    if (!t.read) load_loadouts(t);
    return t;
}

// Through the atomic writer: a crash mid-write keeps the four old lines.
void write_loadouts(const Table& t) {
    // One line per loadout: name, tab, 1 or 0 for saved, tab, then item:count pairs. "Loadout 1",
    // saved with 10 of item 5 and 3 of item 7, ends in "5:10,7:3".
    std::string text;
    for (const Loadout& l : t.loadouts) {
        text += l.name + '\t' + (l.saved ? "1" : "0") + '\t';
        bool first = true;
        for (const LoadoutItem& it : l.items) {
            if (it.item == 0) continue;
            if (!first) text += ',';
            first = false;
            text += std::to_string(it.item) + ':' + std::to_string(it.count);
        }
        text += '\n';
    }
    std::string error;
    std::filesystem::path path;
    try {
        path = loadouts_path();
    } catch (const std::exception&) {
        // Without a data folder the change lives in memory only.
        return;
    }
    (void)vosk::platform::write_file_atomic(path, text, &error);
}

std::string save_loadout(Table& t, kestle::GuestMemory& memory, int index) {
    const u32 s = hunter_save_data(memory);
    if (s == 0) return {};
    Loadout& l = t.loadouts[static_cast<std::size_t>(index)];
    // Cleared first, since the new set may have fewer items than the old one.
    l.items = {};
    std::size_t next = 0;
    const u32 pouch = s + pouch_offset;
    for (u32 slot = 0; slot < pouch_slots; ++slot) {
        const u32 item = memory.load16(pouch + 4 * slot);
        // Read as signed: 0xFFFF becomes -1 and the slot is skipped as empty.
        const auto count = static_cast<std::int16_t>(memory.load16(pouch + 4 * slot + 2));
        if (item < 1 || item > last_item || count <= 0) continue;
        l.items[next++] = {static_cast<std::uint16_t>(item),
                           static_cast<std::uint16_t>(std::min<int>(count, static_cast<int>(most_per_stack)))};
    }
    l.saved = true;
    write_loadouts(t);
    const int kinds = l.kinds();
    return "Saved " + l.name + ": " + std::to_string(kinds) + (kinds == 1 ? " kind of item" : " kinds of item");
}

// Works in two passes: the pouch is emptied into the box, then filled from it. Items already
// carried can therefore serve the new loadout, and none are lost by overwriting a pouch slot. An
// empty string means the save data is not there.
std::string apply_loadout(Table& t, kestle::GuestMemory& memory, int index) {
    const u32 s = hunter_save_data(memory);
    if (s == 0) return {};
    const Loadout& l = t.loadouts[static_cast<std::size_t>(index)];
    if (!l.saved) return l.name + " is empty: save it first";
    const u32 box = s + item_box_offset;
    const u32 pouch = s + pouch_offset;
    auto box_item = [&](u32 b) { return memory.load16(box + 4 * b); };
    auto box_count = [&](u32 b) { return static_cast<std::int16_t>(memory.load16(box + 4 * b + 2)); };
    // The whole pouch goes into the box first.
    for (u32 slot = 0; slot < pouch_slots; ++slot) {
        const u32 at = pouch + 4 * slot;
        const std::uint16_t item = memory.load16(at);
        int left = static_cast<std::int16_t>(memory.load16(at + 2));
        if (item == 0 || left < 1) {
            memory.store32(at, 0);
            continue;
        }
        // Tops up existing stacks before opening new ones. With 10 left and a stack of 95, 4 go in
        // and 6 carry on to the next match.
        for (u32 b = 0; b < item_box_slots && left > 0; ++b) {
            const int c = box_count(b);
            if (box_item(b) != item || c < 1 || c > 98) continue;
            const int put = std::min(left, 99 - c);
            memory.store16(box + 4 * b + 2, static_cast<std::uint16_t>(c + put));
            left -= put;
        }
        // Whatever remains takes free slots, where an item of 0 or a count below 1 means free.
        for (u32 b = 0; b < item_box_slots && left > 0; ++b) {
            if (box_item(b) != 0 && box_count(b) >= 1) continue;
            const int put = std::min(left, 99);
            memory.store16(box + 4 * b, item);
            memory.store16(box + 4 * b + 2, static_cast<std::uint16_t>(put));
            left -= put;
        }
        // What did not fit stays in this pouch slot. Slots handled earlier have already moved to
        // the box and stay there.
        if (left > 0) {
            memory.store16(at + 2, static_cast<std::uint16_t>(left));
            return "The item box is full: " + l.name + " was not loaded";
        }
        // One 32-bit store clears both the item and its count.
        memory.store32(at, 0);
    }
    // Then the loadout's items come out of the box.
    std::vector<u32> missing;
    u32 next = 0;
    for (const LoadoutItem& want : l.items) {
        if (want.item == 0) continue;
        const u32 limit = pouch_limit(memory, want.item);
        const int wanted = static_cast<int>(std::min<u32>(want.count, limit));
        int taken = 0;
        // Gathers from several stacks if needed. For 10 wanted and stacks of 4 and 9, the first is
        // emptied and its slot freed, and the second drops to 3.
        for (u32 b = 0; b < item_box_slots && taken < wanted; ++b) {
            const int c = box_count(b);
            if (box_item(b) != want.item || c <= 0) continue;
            const int take = std::min(c, wanted - taken);
            memory.store16(box + 4 * b + 2, static_cast<std::uint16_t>(c - take));
            if (c - take == 0) memory.store16(box + 4 * b, 0);
            taken += take;
        }
        // A partial amount is reported as missing too, though what was found still goes into the
        // pouch.
        if (taken < wanted) missing.push_back(want.item);
        if (taken > 0 && next < pouch_slots) {
            memory.store16(pouch + 4 * next, want.item);
            memory.store16(pouch + 4 * next + 2, static_cast<std::uint16_t>(taken));
            ++next;
        }
    }
    std::string message = "Loaded " + l.name;
    if (!missing.empty()) message += ". Missing: " + item_names(memory, missing);
    return message;
}

// The environment is read once, on the first call. Any value turns tracing on, even "0".
bool trace_loadouts() {
    static const bool on = environment_utf8("ZORVIK_TRACE_LOADOUTS").has_value();
    return on;
}

}  // namespace

// Returns the address of the save data, or 0 when the pointer is unreadable or null or when the
// box, the pouch or the item table is not fully in guest memory. Callers treat 0 as nothing to do.
std::uint32_t hunter_save_data(const kestle::GuestMemory& memory) {
    if (!memory.contains(save_data_pointer, 4)) return 0;
    const std::uint32_t s = memory.load32(save_data_pointer);
    if (s == 0) return 0;
    if (!memory.contains(s + item_box_offset, item_box_slots * 4) || !memory.contains(s + pouch_offset, pouch_slots * 4) ||
        !memory.contains(item_data_table, std::uint64_t{last_item + 1} * item_data_size)) {
        return 0;
    }
    return s;
}

std::uint32_t pouch_limit(const kestle::GuestMemory& memory, std::uint32_t item) {
    const std::uint32_t at = item_data_table + item * item_data_size + 0x13;
    if (item > last_item || !memory.contains(at, 1)) return most_per_stack;
    const std::uint32_t limit = memory.load8(at);
    // A limit byte of 0 or one above most_per_stack counts as most_per_stack, so the result is at
    // least 1 for a positive maximum.
    return limit == 0 || limit > most_per_stack ? most_per_stack : limit;
}

std::string item_name(const kestle::GuestMemory& memory, std::uint32_t item) {
    const std::string fallback = "item " + std::to_string(item);
    if (item == 0 || item > last_item || !memory.contains(name_text, name_text_end - name_text)) return fallback;
    // Two marker bytes tell whether the name table is in place; otherwise the text would be cut
    // from unrelated data.
    if (memory.load8(name_text) != 0xFF || memory.load8(name_text + 3) != 0xFF) return fallback;
    std::uint32_t at = name_text;
    // Names lie one after another, each ended by a zero byte. Item 2 is found by passing two
    // zeros, and `at` then stands on its first character.
    for (std::uint32_t seen = 0; seen < item; ++at) {
        if (at >= name_text_end) return fallback;
        if (memory.load8(at) == 0) ++seen;
    }
    std::string name;
    for (; name.size() < 24 && at < name_text_end; ++at) {
        const std::uint8_t c = memory.load8(at);
        if (c == 0) break;
        // A byte outside printable ASCII drops the whole name in favour of the "item N" form.
        if (c < 32 || c > 126) return fallback;
        name += static_cast<char>(c);
    }
    return name.empty() ? fallback : name;
}

// Keeps the message short: five items give three names and " and 2 more".
std::string item_names(const kestle::GuestMemory& memory, const std::vector<std::uint32_t>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
        if (i != 0) text += ", ";
        text += item_name(memory, items[i]);
    }
    if (items.size() > 3) text += " and " + std::to_string(items.size() - 3) + " more";
    return text;
}

// Line k always belongs to loadout k. A malformed line is skipped but still uses up its place,
// leaving that loadout with its default name and no items.
std::array<Loadout, 4> parse_loadouts(std::string_view text) {
    std::array<Loadout, 4> loadouts;
    for (int i = 0; i < 4; ++i) loadouts[static_cast<std::size_t>(i)].name = "Loadout " + std::to_string(i + 1);
    std::size_t at = 0;
    for (std::size_t k = 0; k < 4 && at < text.size(); ++k) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos) eol = text.size();
        std::string line(text.substr(at, eol - at));
        at = eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tab = line.find('\t');
        if (line.empty() || tab == std::string::npos || tab + 1 == line.size()) continue;
        const std::size_t second = line.find('\t', tab + 1);
        if (second == std::string::npos) continue;
        Loadout& l = loadouts[k];
        if (tab != 0) l.name = line.substr(0, tab);
        l.saved = line.substr(tab + 1, second - tab - 1) == "1";
        std::stringstream rest(line.substr(second + 1));
        std::string piece;
        std::size_t slot = 0;
        while (slot < l.items.size() && std::getline(rest, piece, ',')) {
            const std::size_t colon = piece.find(':');
            if (colon == std::string::npos) continue;
            const auto item = decimal(piece.substr(0, colon));
            const auto count = decimal(piece.substr(colon + 1));
            // A bad pair is dropped without using a slot, so the items after it close up.
            if (!item || !count || *item < 1 || *item > last_item || *count < 1 || *count > most_per_stack) continue;
            l.items[slot++] = {static_cast<std::uint16_t>(*item), static_cast<std::uint16_t>(*count)};
        }
    }
    return loadouts;
}

int Loadout::kinds() const {
    int n = 0;
    for (const LoadoutItem& it : items) n += it.item != 0;
    return n;
}

std::filesystem::path loadouts_path() { return install::user_data_directory() / "loadouts.txt"; }

// An index out of range is clamped: -1 gives the first loadout and 9 the last. The reference
// points into the shared table, so its contents change with later saves, renames and reloads.
const Loadout& loadout(int index) { return table().loadouts[static_cast<std::size_t>(std::clamp(index, 0, 3))]; }

void rename_loadout(int index, const std::string& name) {
    Table& t = table();
    if (index < 0 || index > 3) return;
    std::string clean;
    for (char c : name) {
        // Tabs and line ends separate fields in the file, so one inside a name would break the
        // line when read back. A name with nothing left is ignored.
        if (c != '\t' && c != '\n' && c != '\r') clean += c;
    }
    if (clean.empty()) return;
    t.loadouts[static_cast<std::size_t>(index)].name = clean;
    write_loadouts(t);
}

void request_save_loadout(int index) {
    // The cast also rejects negatives, since -1 becomes a huge unsigned value.
    if (static_cast<unsigned>(index) <= 3) loadout_table().save_request.exchange(index);
}

void request_load_loadout(int index) {
    if (static_cast<unsigned>(index) <= 3) loadout_table().load_request.exchange(index);
}

std::string loadouts_frame(kestle::GuestMemory& memory) {
    Table& t = table();
    // Both requests are taken and cleared before any test, so one made while the box is closed is
    // dropped instead of firing later. If both are pending, the save runs and the load is
    // discarded.
    const int save = t.save_request.exchange(-1);
    const int load = t.load_request.exchange(-1);
    if (save < 0 && load < 0) return {};
    const bool open = camera::restock_offered(memory);
    if (trace_loadouts()) {
        std::ostringstream line;
        line << "[loadouts] save " << save << " load " << load << " box menu " << (open ? 1 : 0) << " data "
             << std::hex << hunter_save_data(memory) << '\n';
        std::cout << line.str() << std::flush;
    }
    if (!open) return {};
    if (save >= 0) return save_loadout(t, memory, save);
    return apply_loadout(t, memory, load);
}

// The old loadouts stay in memory until the next table() call reads the file again.
void reset_loadouts() {
    Table& t = loadout_table();
    t.read = false;
    t.save_request.store(-1);
    t.load_request.store(-1);
}

}  // namespace zorvik::game
