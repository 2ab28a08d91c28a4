/*
 * Reads the mod folders through a ModFormat, keeps the user's choice (on or off, rank, slots) for
 * them, and works out which mod supplies each archive entry. Two states are shared: choices_,
 * keyed by mod id, and mods_, the folders found, highest rank first. load_choices has to run
 * before scan, because scan ranks new mods above those already known and fits the stored slots to
 * each mod. move, set_enabled and set_slot then edit choices_, save_choices writes it out, and
 * resolve combines both states without changing them.
 */
#include "profiles/zorvik/mods/mod_library.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <set>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/mods/ini_file.h"
#include "profiles/zorvik/mods/mods_text.h"

namespace zorvik::mods {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kMaxRank = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinRank = std::numeric_limits<std::int32_t>::min();

// Ranks saturate: a rank at the edge stays there rather than wrapping.
std::int32_t add_rank(std::int32_t rank, std::int64_t delta) {
    // The sum is made in 64 bits, so it can pass the 32-bit limits before it is clamped.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{rank} + delta, kMinRank, kMaxRank));
}

// Decimal like strtol: leading blanks and a sign, text after the digits
// ignored; no digits or out of range gives 0.
std::int32_t parse_rank(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // One sign at most is taken: "+-5" has no digit after its sign and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        // Checked at each digit, so a long number stops here before value can overflow. The extra
        // 1 lets 2147483648 through, which is valid only with a minus sign; without one the range
        // check below turns it into 0.
        if (value > std::int64_t{kMaxRank} + 1) return 0;
    }
    if (!digits) return 0;
    if (negative) value = -value;
    if (value < kMinRank || value > kMaxRank) return 0;
    return static_cast<std::int32_t>(value);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Makes an id fit for a section header, in a form unescape_mod_id turns back exactly: "a[b]"
// becomes "a%5Bb%5D". '%' is escaped too, or an id that really contains "%41" would be read back
// as "A".
std::string escape_mod_id(const std::string& id, bool escape_capitals) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Unsigned, so UTF-8 bytes from 0x80 up are not taken for control characters and c >> 4
        // stays a valid index.
        const auto c = static_cast<unsigned char>(id[i]);
        const bool edge_blank = c == ' ' && (i == 0 || i + 1 == id.size());
        const bool capital = escape_capitals && c >= 'A' && c <= 'Z';
        if (c < 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']' || edge_blank || capital) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescape_mod_id(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is kept as it stands, so "50%" passes unchanged.
        // Decoded text is not decoded again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Returns a copy, and a default choice for an unknown id without storing it; choice_for does store
// one.
ModChoice ModLibrary::choice(const std::string& id) const {
    const auto it = choices_.find(id);
    return it == choices_.end() ? ModChoice{} : it->second;
}

ModChoice& ModLibrary::choice_for(const std::string& id) { return choices_[id]; }

const Mod* ModLibrary::find(const std::string& id) const {
    for (const Mod& mod : mods_) {
        if (mod.id == id) return &mod;
    }
    return nullptr;
}

void ModLibrary::load_choices(const fs::path& file) {
    const std::optional<IniFile> ini = IniFile::load(file);
    // A file that cannot be loaded acts as an empty one: mods stay enabled as a whole and no
    // choice is known.
    load_choices(ini ? *ini : IniFile());
}

void ModLibrary::load_choices(const IniFile& loaded) {
    choices_.clear();
    enabled_ = true;
    const IniFile* ini = &loaded;
    // The defaults differ: the general switch is off only for "0", a single mod is on only for
    // "1".
    if (ini->get("general", "enabled", "") == "0") enabled_ = false;
    for (const std::string& name : ini->sections()) {
        if (name.size() < 4 || !iequals(std::string_view(name).substr(0, 4), "mod ")) continue;
        ModChoice choice;
        choice.enabled = ini->get(name, "enabled", "") == "1";
        choice.rank = parse_rank(ini->get(name, "rank", "0"));
        // Slots are numbered from 1 and reading ends at the first missing number, so slot1 and
        // slot3 without slot2 yield one slot.
        for (std::size_t n = 1;; ++n) {
            const std::string* value = ini->find(name, "slot" + std::to_string(n));
            if (!value) break;
            choice.slots.push_back(format_->parse_file(*value));
        }
        choices_[unescape_mod_id(name.substr(4))] = std::move(choice);
    }
}

bool ModLibrary::save_choices(const fs::path& file, std::string& error) const {
    std::string text =
        "# Written by Project Vosk's Mods menu: which mods are on, and their order (a higher rank wins where\n"
        "# two mods change the same file). The mods themselves are folders in the mods folder.\n"
        "[general]\n";
    text += std::string("enabled=") + (enabled_ ? "1" : "0") + "\n";
    for (auto it = choices_.begin(); it != choices_.end(); ++it) {
        const auto& [id, choice] = *it;
        // The reader merges sections whose names differ only in letter
        // case; ids that would collide so keep their capitals escaped.
        bool collides = false;
        for (auto other = choices_.begin(); other != choices_.end() && !collides; ++other) {
            collides = other != it && iequals(other->first, id);
        }
        // With "Foo" and "foo" both known, the sections become "mod %46oo" and "mod foo", which
        // differ in more than letter case.
        text += "\n[mod " + escape_mod_id(id, collides) + "]\n";
        text += std::string("enabled=") + (choice.enabled ? "1" : "0") + "\n";
        text += "rank=" + std::to_string(choice.rank) + "\n";
        for (std::size_t i = 0; i < choice.slots.size(); ++i) {
            // An unset slot still gets its line, with an empty value, so the numbering has no gap
            // that would end the list early on reading.
            text += "slot" + std::to_string(i + 1) + "=" +
                    (choice.slots[i] ? format_->file_name(*choice.slots[i]) : std::string()) + "\n";
        }
    }

    // A failure here is not reported on its own; the writer's open then fails and gives the error.
    std::error_code ignored;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ignored);
    vosk::platform::AtomicFileWriter writer(file, ".part");
    std::string why;
    if (writer.open(&why) && writer.write(text, &why) && writer.commit(&why)) return true;
    // Only the rename names both paths; every earlier step failed writing.
    if (why.rfind("cannot rename", 0) == 0) {
        // The last ": " is searched for, since a path earlier in the text may contain one too.
        const std::size_t colon = why.rfind(": ");
        error = "cannot replace " + to_utf8(file) + ": " + (colon == std::string::npos ? why : why.substr(colon + 2));
    } else {
        error = "cannot write " + to_utf8(writer.temp_path());
    }
    return false;
}

// Rebuilds mods_ from the folder. Choices of mods no longer there are kept, so a mod that returns
// gets its rank and state back. A folder that cannot be opened gives an empty list, while a
// listing that breaks off midway throws before any choice is touched.
void ModLibrary::scan(const fs::path& folder) {
    mods_.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::path> candidates;
    for (const fs::directory_iterator end; it != end;) {
        const fs::path path = it->path();
        const std::string name = to_utf8(path.filename());
        std::error_code status_error;
        if (!name.empty() && name.front() != '.') {
            // A linked folder would serve files from wherever it points, so
            // only real folders inside the mods folder count as mods.
            if (fs::is_symlink(it->symlink_status(status_error))) {
                if (fs::is_directory(path, status_error))
                    std::cerr << "[mods] skipped the mod folder " << printable(name)
                              << ": it is a link, and mods are read only from real folders inside the mods folder\n";
            } else if (fs::is_directory(it->symlink_status(status_error))) {
                candidates.push_back(path);
            }
        }
        it.increment(ec);
        if (ec) throw fs::filesystem_error("cannot list the mods folder", folder, ec);
    }
    // Directory order is unspecified; sorting makes the ranks given to new mods repeatable.
    std::sort(candidates.begin(), candidates.end());

    std::int32_t next_rank = 0;
    // Absent mods count as well. With known ranks 3 and 7, new mods A and B get 8 and 9, both
    // switched off.
    for (const auto& [id, choice] : choices_) next_rank = std::max(next_rank, choice.rank);
    for (const fs::path& path : candidates) {
        std::optional<Mod> mod = format_->read(path);
        if (!mod) continue;
        mod->id = to_utf8(path.filename());
        mod->folder = path;
        auto found = choices_.find(mod->id);
        if (found == choices_.end()) {
            next_rank = add_rank(next_rank, 1);
            found = choices_.emplace(mod->id, ModChoice{false, next_rank, {}}).first;
        }
        // Slots the mod no longer has are dropped, and added ones start unset.
        found->second.slots.resize(mod->slots.size());
        // This is stored in the choice, so a later scan that finds the problem gone does not
        // switch the mod on again.
        if (!mod->problem.empty()) found->second.enabled = false;
        mods_.push_back(std::move(*mod));
    }
    sort();
}

void ModLibrary::sort() {
    std::stable_sort(mods_.begin(), mods_.end(), [this](const Mod& a, const Mod& b) {
        const std::int32_t ra = choice(a.id).rank;
        const std::int32_t rb = choice(b.id).rank;
        if (ra != rb) return ra > rb;
        return a.id < b.id;
    });
}

void ModLibrary::move(const std::string& id, int delta) {
    const auto it = std::find_if(mods_.begin(), mods_.end(), [&](const Mod& m) { return m.id == id; });
    if (it == mods_.end()) return;
    const std::int64_t i = it - mods_.begin();
    // The highest rank is at index 0, so a positive delta moves a mod towards the front.
    const std::int64_t j = i - std::int64_t{delta};
    if (j < 0 || j >= static_cast<std::int64_t>(mods_.size())) return;
    ModChoice& moving = choice_for(id);
    ModChoice& other = choice_for(mods_[static_cast<std::size_t>(j)].id);
    // Only the two ranks are exchanged: for 9, 7, 4, moving the last by 1 gives it 7 and its
    // neighbour 4. Swapping equal ranks would change nothing, so there the mod's own rank shifts
    // by delta.
    if (moving.rank != other.rank) {
        std::swap(moving.rank, other.rank);
    } else {
        moving.rank = add_rank(moving.rank, delta);
    }
    sort();
}

// Switches a mod together with its pack members, recursively. What it needs is switched on with it
// but not off, as other mods may need it too.
void ModLibrary::set_enabled(const std::string& id, bool on) {
    std::set<std::string> visited;
    auto visit = [&](auto& self, const std::string& current) -> void {
        // Ends the recursion when packs or needs refer back to each other.
        if (!visited.insert(current).second) return;
        const Mod* mod = find(current);
        if (!mod) return;
        // A mod with a problem is not switched on, and neither is anything reached only through
        // it.
        if (on && !mod->problem.empty()) return;
        choice_for(current).enabled = on;
        for (const std::string& member : mod->pack) self(self, member);
        if (on) {
            for (const std::string& needed : mod->needs) self(self, needed);
        }
    };
    visit(visit, id);
}

void ModLibrary::set_slot(const std::string& id, std::size_t index, std::optional<std::uint32_t> value) {
    ModChoice& choice = choice_for(id);
    if (choice.slots.size() < index + 1) choice.slots.resize(index + 1);
    choice.slots[index] = value;
}

Resolution ModLibrary::resolve() const {
    Resolution result;
    if (!enabled_) return result;
    std::map<std::uint32_t, std::vector<std::string>> writers;
    std::map<std::uint32_t, std::vector<std::string>> patchers;
    // Runs from the lowest rank to the highest, so a later replacement overwrites an earlier one
    // and patches are listed in rising rank.
    for (auto it = mods_.rbegin(); it != mods_.rend(); ++it) {
        const Mod& mod = *it;
        const auto found = choices_.find(mod.id);
        if (found == choices_.end() || !found->second.enabled || !mod.problem.empty()) continue;
        const ModChoice& choice = found->second;
        std::vector<FileChange> changes = mod.changes;
        for (std::size_t s = 0; s < mod.slots.size() && s < choice.slots.size(); ++s) {
            // Chosen slots come after the mod's fixed changes, so a slot wins where both replace
            // the same entry.
            if (choice.slots[s]) changes.push_back(FileChange{0, *choice.slots[s], mod.slots[s].file});
        }
        for (const FileChange& change : changes) {
            if (change.patch != 0) {
                result.patches[change.entry].push_back(Resolution::Source{mod.id, change.file});
                patchers[change.entry].push_back(mod.id);
            } else {
                result.files[change.entry] = Resolution::Source{mod.id, change.file};
                std::vector<std::string>& list = writers[change.entry];
                // Keeps a mod in the list once even if it replaces the entry twice; otherwise it
                // would conflict with itself.
                list.erase(std::remove(list.begin(), list.end(), mod.id), list.end());
                list.push_back(mod.id);
            }
        }
    }
    for (const auto& [entry, list] : writers) {
        const std::vector<std::string>& patched = patchers[entry];
        const std::string& latest = list.back();
        const bool foreign_patch =
            std::any_of(patched.begin(), patched.end(), [&](const std::string& p) { return p != latest; });
        // A conflict needs two replacing mods, or a patch from a mod other than the winner.
        // Entries that are only patched are not in writers and are not reported.
        if (list.size() < 2 && !foreign_patch) continue;
        Resolution::Conflict conflict;
        conflict.entry = entry;
        conflict.winner = list.back();
        // The losers, highest rank first: if a, b and c replace an entry in rising rank, c wins
        // over b, a.
        conflict.over.assign(list.rbegin() + 1, list.rend());
        conflict.patched_by = patched;
        result.conflicts.push_back(std::move(conflict));
    }
    return result;
}

}  // namespace zorvik::mods
