// The player's own combinations: the edits, and their section of the table
// with the name chip, the remove button and the button picker.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "profiles/zorvik/input/psp_buttons.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/chip.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {
namespace {

// Each entry is a single bit, so a chip switches one button without touching the others. The
// picker draws its chips in this order.
constexpr std::uint32_t picker_buttons[] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200,
                                            0x0010, 0x0040, 0x0080, 0x0020, 0x0008, 0x0001};

// Records that the focus is on a chip of this row that is neither a binding nor the add chip. The
// name, remove and picker chips all report through it.
void take_focus(std::uint64_t row) {
    BindingsState& st = bindings_state();
    st.focus = BindingsFocus::other;
    st.focused_row = row;
    st.focused_row_set = true;
}

}  // namespace

// The limit is tested inside the edit, on the layout being changed. A refused edit returns false
// and leaves the picker as it was; a successful one opens it on the new entry, which starts with
// no buttons chosen by the player.
bool new_combination(std::string& note) {
    const bool made = edit_controls(note, [](input::Layout& l) {
        if (l.combos.size() >= max_combinations) return false;
        l.combos.push_back(input::Combo{});
        return true;
    });
    if (made) {
        BindingsState& st = bindings_state();
        // push_back put the new combination last, so its number is the size less one.
        st.picker_combination = settings::current().layout.combos.size() - 1;
        st.picker_open = true;
    }
    return made;
}

// A number past the end makes the edit return false, and then neither the picker nor the kept
// conflicts are touched.
bool remove_combination(std::size_t n, std::string& note) {
    const bool removed = edit_controls(note, [n](input::Layout& l) {
        if (n >= l.combos.size()) return false;
        l.combos.erase(l.combos.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    });
    if (removed) {
        BindingsState& st = bindings_state();
        // The picker remembers a combination by number. After number 1 is erased, the old number 2
        // is number 1, so an open picker could end up editing the wrong one.
        st.picker_open = false;
        // The rows behind it moved, and the kept keys name rows by number.
        st.kept_conflicts.clear();
    }
    return removed;
}

bool toggle_combination_button(std::size_t n, std::uint32_t bit, std::string& note) {
    return edit_controls(note, [n, bit](input::Layout& l) {
        if (n >= l.combos.size()) return false;
        // XOR flips just this bit: buttons 0x3000 with bit 0x1000 become 0x2000, and a second
        // press brings back 0x3000.
        l.combos[n].buttons ^= bit;
        return true;
    });
}

void combinations_section(const BindingColumns& c, bool locked, input::PadStyle style, std::string& note) {
    BindingsState& st = bindings_state();
    const float S = ImGui::GetStyle().FontSizeBase;
    const float H = chip_height();
    const std::size_t count = settings::current().layout.combos.size();
    ImGui::Dummy(ImVec2(0, px(14)));
    const float y = ImGui::GetCursorScreenPos().y;
    column_headings(c, y, "Your combinations", count > 0);
    // ImGui adds ItemSpacing after every item, so it is taken off here to leave exactly the
    // heading's height plus px(4) above the rows.
    ImGui::Dummy(ImVec2(0, px(4) + 0.8f * S - ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushID("combos");
    // The size is read again on every pass, so the loop still ends at the right place if drawing a
    // row shortens the list.
    for (std::size_t n = 0; n < settings::current().layout.combos.size(); ++n) {
        // Combinations share the row numbering with the actions and come after them: combination n
        // is row action_count + n. The chips below subtract action_count to get n back.
        action_rows(input::action_count + n, c, locked, style, note);
    }
    ImGui::PopID();
    // If the list has become shorter than the picker's number, the picker is closed before its
    // number is used again.
    if (st.picker_open && st.picker_combination >= settings::current().layout.combos.size()) st.picker_open = false;
    const bool full = settings::current().layout.combos.size() >= max_combinations;
    const std::string label = "+  New combination";
    const ImVec2 at(c.x + px(16), ImGui::GetCursorScreenPos().y + px(3));
    // The chip is drawn disabled at the limit instead of being hidden, so its description can
    // still say why it does nothing.
    const ChipResult r = chip("new", at, chip_width(label, ChipKind::add), label, ChipKind::add, false, false,
                              locked || full);
    if (r.focused) {
        st.focus = BindingsFocus::add;
        st.focused_row_set = false;
    }
    if (r.focused || r.hovered) {
        // The limit is written out in this text, so it has to be changed together with
        // max_combinations.
        Layer::get().set_description(full ? "At most 8 combinations."
                                          : "An action of your own that presses any PSP buttons together, such as "
                                            "× + ○. Choose its buttons, then bind it like any action.");
    }
    if (r.activated && !full) new_combination(note);
    // The chip was placed by screen position, so the cursor is moved below it by hand. The empty
    // Dummy submits an item there, which ImGui needs to count the moved cursor as part of the
    // content.
    ImGui::SetCursorScreenPos(ImVec2(c.x, at.y + H + px(6)));
    ImGui::Dummy(ImVec2(0, 0));
}

void combination_name_chip(std::uint64_t row, const BindingColumns& c, float top, bool locked) {
    BindingsState& st = bindings_state();
    // The row must be that of a combination; for a smaller number the unsigned subtraction would
    // wrap round.
    const std::size_t n = row - input::action_count;
    const std::string text = row_label(row);
    const float F = Layer::get().font_size();
    // A long list of buttons is cut to the space before the keys column: px(16) of indent at the
    // left and px(8) of gap at the right make up the px(24).
    const float width = std::min(c.keys_x - c.x - px(24), std::round(ImGui::CalcTextSize(text.c_str()).x + F));
    const bool open = st.picker_open && st.picker_combination == n;
    const ChipResult r = chip("name", ImVec2(c.x + px(16), top + px(3)), width, text, ChipKind::button, false, open,
                              locked);
    if (r.focused) take_focus(row);
    if (r.focused || r.hovered) {
        Layer::get().set_description("The PSP buttons this combination presses together. Select it to choose them.");
    }
    if (r.activated) {
        // Selecting the name again closes its picker. Selecting another name moves the one picker
        // there, as there is only one number for it.
        if (open) {
            st.picker_open = false;
        } else {
            st.picker_combination = n;
            st.picker_open = true;
        }
    }
}

// The chip removes without asking first. The row number is turned back into the combination's
// number for remove_combination.
void combination_remove_chip(std::uint64_t row, const BindingColumns& c, float top, bool locked, std::string& note) {
    const ChipResult r = chip("remove", ImVec2(c.reset_x, top + px(3)), chip_width("×", ChipKind::button), "×",
                              ChipKind::button, true, false, locked);
    if (r.focused) take_focus(row);
    if (r.focused || r.hovered) Layer::get().set_description("Removes this combination and its bindings.");
    if (r.activated) remove_combination(row - input::action_count, note);
}

// Chips flow from left to right below the row and wrap at the section's right edge. Pressing one
// edits the combination at once; Done only closes the picker.
void button_picker(std::uint64_t row, const BindingColumns& c, bool locked, std::string& note) {
    const std::size_t n = row - input::action_count;
    const float F = Layer::get().font_size();
    const float H = chip_height();
    ImGui::PushID("picker");
    float pen = c.keys_x;
    float y = ImGui::GetCursorScreenPos().y;
    // Returns the next chip's position and moves the pen on. With a right limit of 592, an 80 wide
    // chip at 500 ends at 580 and fits; the next would start at 588 and goes to a new line. The
    // first chip of a line is never wrapped, however wide, so no line stays empty.
    const auto place = [&](float width) {
        if (pen > c.keys_x && pen + width > c.x + c.width - px(8)) {
            pen = c.keys_x;
            y += px(6) + H;
        }
        const ImVec2 at(pen, y);
        pen += width + px(8);
        return at;
    };
    for (const std::uint32_t bit : picker_buttons) {
        // Fetched again for each button, because a toggle on an earlier pass edits the layout. The
        // number is checked along with it before combos[n] is read.
        const auto& combos = settings::current().layout.combos;
        if (n >= combos.size()) break;
        // Every chip here has the name "button", so the bit is pushed to give each its own ImGui
        // id.
        ImGui::PushID(static_cast<int>(bit));
        const std::string text = input::buttons_label(bit);
        const float width = std::max(1.4f * H, std::round(ImGui::CalcTextSize(text.c_str()).x + F));
        const ChipResult r = chip("button", place(width), width, text, ChipKind::button, false,
                                  (combos[n].buttons & bit) != 0, locked);
        if (r.focused) take_focus(row);
        if (r.focused || r.hovered) {
            Layer::get().set_description("Presses " + text +
                                         " with the others that are on. The game sees them all in the same frame, L "
                                         "and R one frame ahead, as a player holds them.");
        }
        if (r.activated) toggle_combination_button(n, bit, note);
        ImGui::PopID();
    }
    const float done_w = std::round(ImGui::CalcTextSize("Done").x + F);
    // Done ignores locked, so the picker can still be closed while the bindings may not be edited.
    const ChipResult done = chip("done", place(done_w), done_w, "Done", ChipKind::button, false, false, false);
    if (done.focused) take_focus(row);
    if (done.activated) bindings_state().picker_open = false;
    // place moved y down with each new line, so this lands below the last line of chips and not
    // the first.
    ImGui::SetCursorScreenPos(ImVec2(c.x, y + H + px(6)));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
}

}  // namespace zorvik::ui
