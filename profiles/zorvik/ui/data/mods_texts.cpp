/*
 * Turns the mod library and a resolution of its conflicts into ready-to-draw strings. mod_list_row
 * builds on the others: it asks conflicts_of whether an enabled mod clashes and change_summary for
 * its description, while conflict_text words a single clash with the help of mod_names. The
 * functions keep no state between calls and work only from their arguments, so the texts follow
 * the library and resolution passed in.
 */
#include "profiles/zorvik/ui/data/mods_texts.h"

#include <algorithm>

#include "profiles/zorvik/mods/mod_session.h"
#include "profiles/zorvik/ui/data/count_text.h"

namespace zorvik::ui {

namespace {

// Picks the capitalised wording when the text is still empty and the joining wording otherwise, so
// any leading part may be absent.
void append_part(std::string& text, const char* first, const char* later) { text += text.empty() ? first : later; }

bool lists(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::string change_summary(const mods::ModLibrary& library, const mods::Mod& mod) {
    std::uint64_t replaces = 0;
    std::uint64_t patches = 0;
    // The conditional yields the counter itself, so each change adds one to exactly one of the
    // two; a nonzero patch makes it a patch.
    for (const mods::FileChange& change : mod.changes) (change.patch != 0 ? patches : replaces) += 1;
    std::string text;
    if (replaces > 0) text = "Replaces " + count_text(replaces, "file", "files");
    if (patches > 0) {
        append_part(text, "Patches ", ", patches ");
        text += count_text(patches, "file", "files");
    }
    if (!mod.slots.empty()) append_part(text, "Replaces equipment you choose", ", replaces equipment you choose");
    if (!mod.pack.empty()) {
        append_part(text, "Turns on ", ", turns on ");
        text += count_text(mod.pack.size(), "mod", "mods");
    }
    std::string names;
    for (std::size_t i = 0; i < mod.changes.size(); ++i) {
        // Reached only with a seventh change: six changes list six names and no ellipsis, seven
        // list six names and then the ellipsis.
        if (i == 6) {
            names += ", \xE2\x80\xA6";
            break;
        }
        if (i > 0) names += ", ";
        names += library.format().file_name(mod.changes[i].entry);
    }
    // A mod with only slots or a pack has no names and gets no colon. Names never stand alone, as
    // every change was counted in the text above.
    if (!names.empty()) text += ": " + names;
    return text;
}

std::vector<mods::Resolution::Conflict> conflicts_of(const mods::Resolution& resolution, const mods::Mod& mod) {
    std::vector<mods::Resolution::Conflict> found;
    for (const mods::Resolution::Conflict& conflict : resolution.conflicts) {
        // One test over all three roles, so a conflict is copied once even if the mod both wins it
        // and patches it.
        if (conflict.winner == mod.id || lists(conflict.over, mod.id) || lists(conflict.patched_by, mod.id)) {
            found.push_back(conflict);
        }
    }
    return found;
}

std::string mod_names(const mods::ModLibrary& library, const std::vector<std::string>& ids, bool mark_missing) {
    std::string text;
    for (const std::string& id : ids) {
        if (!text.empty()) text += ", ";
        text += mods::mod_display_name(&library, id);
        if (mark_missing && library.find(id) == nullptr) text += " (not installed)";
    }
    return text;
}

std::string conflict_text(const mods::ModLibrary& library, const mods::Resolution::Conflict& conflict) {
    std::string text;
    if (!conflict.winner.empty()) text = mods::mod_display_name(&library, conflict.winner) + " wins";
    for (const std::string& id : conflict.over) text += ", over " + mods::mod_display_name(&library, id);
    if (!conflict.patched_by.empty()) {
        append_part(text, "Patched by ", "; patched by ");
        text += mod_names(library, conflict.patched_by, false);
        if (!conflict.winner.empty()) text += " on top of the replacement";
    }
    return text;
}

ModListRow mod_list_row(const mods::ModLibrary& library, const mods::Resolution& wanted, const mods::Mod& mod,
                        std::size_t index) {
    const mods::ModChoice choice = library.choice(mod.id);
    ModListRow row;
    if (!mod.problem.empty()) {
        row.value = "Cannot be used";
    } else {
        row.value = choice.enabled ? "On" : "Off";
        // A switched-off mod shows plain "Off" without a look at the conflicts.
        if (choice.enabled && !conflicts_of(wanted, mod).empty()) row.value += ", conflict";
    }
    row.description = mod.type;
    if (!mod.author.empty()) row.description += " by " + mod.author;
    row.description += ". ";
    row.description += mod.problem.empty() ? change_summary(library, mod) : mod.problem;
    // ImGui hides what follows "##" but keeps it in the widget's identity. Index 0 is shown as 1.
    row.label = std::to_string(index + 1) + ". " + mod.name + "##" + mod.id;
    return row;
}

std::string priority_text(const mods::ModLibrary& library, const std::string& id) {
    const std::vector<mods::Mod>& all = library.mods();
    const auto at = std::find_if(all.begin(), all.end(), [&](const mods::Mod& m) { return m.id == id; });
    // The distance from the start counts from zero: the second of five gives 1 + 1.
    return std::to_string(at - all.begin() + 1) + " of " + std::to_string(all.size());
}

}  // namespace zorvik::ui
