// The bindings table drawn: group headings, one row per action and
// combination with a chip column per device, the reset column and the
// messages under a row.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/chip.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {
namespace {

// A chip that has been measured and placed but not yet drawn. For a binding, slot is the index of
// its chord; for the add chip it is the first free index, which keeps ids within a column
// distinct.
struct Chip {
    std::string text;
    ChipKind kind = ChipKind::binding;
    std::uint64_t slot = 0;
    float x = 0, y = 0, width = 0;
};

// Keyed by action index, so the cases must follow the order of input::Action. A null result means
// the row shows its label alone.
const char* description_of(std::uint64_t row) {
    switch (row) {
        case 4: return "Attack";
        case 5: return "Second attack, confirm";
        case 6: return "Evade, back";
        case 7: return "Use item, sheathe";
        case 8: return "Item bar with □ ○";
        case 9: return "Guard, run, aim";
        case 10: return "Pause";
        case 20: return "Both at once";
        case 25: return "L + □ in one press";
        case 26: return "L + ○ in one press";
        default: return nullptr;
    }
}

// Places the chips left to right and wraps them inside the column, without drawing, because the
// row's height and highlight must be known first. In a column 200 wide with px(8) = 8, widths 90,
// 90 and 60 start at 0, at 98 and, since 196 + 60 is past 200, at 0 on a second line.
std::vector<Chip> lay_out_chips(const input::ChordSlots& slots, bool gamepad, float cx, float column_width, float y0,
                                input::PadStyle style, int& lines) {
    std::vector<Chip> chips;
    const std::size_t used = input::count(slots);
    // Reads slots 0 to used - 1, so it relies on the filled slots coming first.
    for (std::size_t n = 0; n < used; ++n) {
        chips.push_back(Chip{input::label(shown_chord(slots[n], gamepad), style), ChipKind::binding, n});
    }
    // A row with no binding still gets this chip, at slot 0, so every column has a chip there for
    // draw_chips to focus. With four chords there is no room and no add chip.
    if (used < 4) chips.push_back(Chip{used == 0 ? "+  Add" : "+", ChipKind::add, used});
    lines = 1;
    float pen = cx;
    const float H = chip_height();
    for (Chip& c : chips) {
        c.width = std::min(chip_width(c.text, c.kind), column_width);
        // A chip at the start of a line never wraps, so one cut to the full column width cannot
        // leave an empty line above it.
        if (pen > cx && pen + c.width > cx + column_width) {
            ++lines;
            pen = cx;
        }
        c.x = pen;
        c.y = y0 + static_cast<float>(lines - 1) * (px(6) + H);
        pen += c.width + px(8);
    }
    return chips;
}

std::string locked_suffix(const char* locked_by) {
    return locked_by != nullptr ? std::string("\nSet by ") + locked_by : std::string();
}

// The list covers the whole row, so only conflicts of this chip's own chord count, and only those
// not kept. The add chip is ruled out first because its slot holds no chord to compare.
bool chip_warns(const Chip& c, bool gamepad, std::uint64_t row, const std::vector<input::Conflict>& list,
                const input::ChordSlots& slots) {
    if (c.kind != ChipKind::binding) return false;
    return std::any_of(list.begin(), list.end(), [&](const input::Conflict& k) {
        return k.chord == slots[c.slot] && conflict_stands(gamepad, row, k);
    });
}

// Draws one device's chips for a row and turns what the player does with them into focus, help
// text, a cleared slot or a started capture. It works on the caller's copies, so clearing a slot
// does not disturb the chips still to be drawn.
void draw_chips(std::uint64_t row, bool gamepad, const std::vector<Chip>& chips, const input::ChordSlots& slots,
                const std::vector<input::Conflict>& list, const char* locked_by, std::string& note) {
    BindingsState& st = bindings_state();
    Layer& layer = Layer::get();
    const bool locked = locked_by != nullptr;
    // Both columns number their slots from 0; the device name keeps their ids apart.
    ImGui::PushID(gamepad ? "pad" : "keys");
    for (const Chip& c : chips) {
        ImGui::PushID(static_cast<int>(c.slot));
        // The chip waiting for a capture shows "…" until apply_captured_binding ends it.
        const bool active =
            st.capture_pending && st.target.row == row && st.target.gamepad == gamepad && st.target.slot == c.slot;
        const ChipResult r = chip("chip", ImVec2(c.x, c.y), c.width, active ? "…" : c.text, c.kind,
                                  chip_warns(c, gamepad, row, list, slots), active, locked);
        // GetItemID returns the last submitted item, so this must directly follow chip(). The
        // request is cleared once met, otherwise it would pull the focus back in every frame.
        if (c.slot == 0 && st.refocus_pending && st.refocus_row == row && st.refocus_gamepad == gamepad) {
            st.refocus_pending = false;
            ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
        }
        if (r.focused) {
            st.focus = c.kind == ChipKind::add ? BindingsFocus::add : BindingsFocus::binding;
            st.focused_row = row;
            st.focused_row_set = true;
        }
        if (r.focused || r.hovered) {
            const char* device = gamepad ? "gamepad" : "keyboard";
            if (c.kind == ChipKind::add) {
                layer.set_description(std::string("Add a binding on the ") + device + ": press " +
                                      (gamepad ? "a button" : "a key or a mouse button") +
                                      ", or up to four together in any order for a combination." +
                                      locked_suffix(locked_by));
            } else {
                layer.set_description(c.text + " on the " + device + " presses " + row_label(row) +
                                      ". Select it to press something else in its place; clear it with its ×." +
                                      locked_suffix(locked_by));
            }
        }
        // A locked row still takes focus and explains itself above; only changes are held back.
        if (!locked) {
            // Clearing is tested first, so a press on the × does not also start a capture for the
            // same slot.
            if (r.clear_requested) {
                edit_controls(note, [&](input::Layout& l) {
                    const auto& combos = l.combos;
                    if (row >= input::action_count + combos.size()) return false;
                    return input::clear(input::slots(l, gamepad, row), c.slot);
                });
                hide_message();
            } else if (r.activated && !layer.capturing_binding()) {
                // The target is stored now because the capture ends in a later frame, when
                // bindings_editor calls apply_captured_binding before drawing any row. The add
                // flag decides there between a new slot and a replaced one.
                st.target = CaptureTarget{row, gamepad, c.slot, c.kind == ChipKind::add};
                st.capture_pending = true;
                hide_message();
                layer.begin_binding_capture(gamepad ? Layer::Capture::Pad : Layer::Capture::Keys);
            }
        }
        ImGui::PopID();
    }
    ImGui::PopID();
}

// The chip appears only while the row differs from its base preset. Reset is also reachable from
// any focused chip of the row through the pad's Back button.
void reset_column(std::uint64_t row, const BindingColumns& c, float top, const char* locked_by, std::string& note) {
    BindingsState& st = bindings_state();
    const bool resettable = row_resettable(row);
    // Depends on draw_chips having set the focused row earlier in this frame, so it has to run
    // after both columns.
    if (st.focused_row_set && st.focused_row == row) st.focus_resettable = resettable;
    if (resettable) {
        const float p = px(3);
        const ChipResult r = chip("reset", ImVec2(c.reset_x, top + p), chip_width("", ChipKind::reset), "",
                                  ChipKind::reset, false, false, locked_by != nullptr);
        if (r.focused) {
            st.focus = BindingsFocus::reset;
            st.focused_row = row;
            st.focused_row_set = true;
            st.focus_resettable = true;
        }
        if (r.focused || r.hovered) {
            // Lists what a reset would bring back. Indexing by row is within range because
            // row_resettable is false for combinations.
            const settings::Settings& s = settings::current();
            const input::Preset base = settings::base_preset(s);
            const input::Layout& l = input::layout(base);
            const input::PadStyle style = pad_style();
            Layer::get().set_description("Back to " + std::string(input::info(base).name) + ": " +
                                         chord_list(l.keys[row], false, style) + " on the keyboard, " +
                                         chord_list(l.pad[row], true, style) + " on the gamepad." +
                                         locked_suffix(locked_by));
        }
        if (r.activated) reset_action(row, note);
    }
    // Uses the row focused in the previous frame, which is known whatever chip holds the focus
    // now. The false argument turns off key repeat, so holding the button resets once.
    if (locked_by == nullptr && st.last_focused_row_set && st.last_focused_row == row && resettable &&
        ImGui::IsKeyPressed(ImGuiKey_GamepadBack, false)) {
        reset_action(row, note);
    }
}

void group_heading(const BindingColumns& c, const char* name, bool first) {
    const float S = ImGui::GetStyle().FontSizeBase;
    ImGui::Dummy(ImVec2(0, px(first ? 6 : 14)));
    const float y = ImGui::GetCursorScreenPos().y;
    column_headings(c, y, name, true);
    // The headings are drawn at fixed coordinates, so this item reserves their height in the
    // layout.
    ImGui::Dummy(ImVec2(0, px(4) + 0.8f * S));
}

}  // namespace

// Each text is limited to its own column and stops px(4) before the next one, so a long title
// cannot run into the device names.
void column_headings(const BindingColumns& c, float y, const char* title, bool columns) {
    const float S = ImGui::GetStyle().FontSizeBase;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float bottom = y + 0.8f * S;
    detail::fit_text(list, {c.x + px(16), y}, {c.keys_x - px(4), bottom}, palette::accent, title, false, 0.8f * S);
    if (!columns) return;
    detail::fit_text(list, {c.keys_x + px(4), y}, {c.pad_x - px(4), bottom}, palette::muted, "Keyboard and mouse", false,
                     0.8f * S);
    detail::fit_text(list, {c.pad_x + px(4), y}, {c.pad_x + c.column_width, bottom}, palette::muted, "Gamepad", false,
                     0.8f * S);
}

// Draws one row in a fixed order: measure, highlight, label, chips, last column, then the parts
// that hang below it. The draw list paints in call order, so the highlight needs the full height
// before anything else is drawn.
void action_rows(std::uint64_t row, const BindingColumns& c, bool locked, input::PadStyle style, std::string& note) {
    BindingsState& st = bindings_state();
    const char* locked_by = locked ? controls_locked_by() : nullptr;
    // draw_chips and reset_column take a non-null name as the sign of a lock, so a locked row must
    // always have one.
    if (locked && locked_by == nullptr) locked_by = "the environment";
    const input::Layout& layout = settings::current().layout;
    // Leaves before PushID, so the id stack stays balanced for a row that no longer exists.
    if (row >= input::action_count + layout.combos.size()) return;
    ImGui::PushID(static_cast<int>(row));
    const float F = Layer::get().font_size();
    const float S = ImGui::GetStyle().FontSizeBase;
    const float top = ImGui::GetCursorScreenPos().y;
    const float p = px(3);
    const float H = chip_height();
    int key_lines = 1, pad_lines = 1;
    // Copies, not references: clearing a slot in draw_chips replaces the live layout while these
    // are still in use.
    const input::ChordSlots keys = input::slots(layout, false, row);
    const input::ChordSlots pad = input::slots(layout, true, row);
    const std::vector<Chip> key_chips = lay_out_chips(keys, false, c.keys_x, c.column_width, top + p, style, key_lines);
    const std::vector<Chip> pad_chips = lay_out_chips(pad, true, c.pad_x, c.column_width, top + p, style, pad_lines);
    const int L = std::max(key_lines, pad_lines);
    // The label with its description beside it, or under it when the two do
    // not fit in the label column; the row grows to hold them.
    const bool action = row < input::action_count;
    const std::string label = action ? row_label(row) : std::string();
    const char* description = action ? description_of(row) : nullptr;
    const float label_left = c.x + px(16), label_right = c.keys_x - px(8);
    const float note_size = 0.78f * S;
    const float label_w = ImGui::CalcTextSize(label.c_str()).x;
    // True when label, a gap of 0.6 F and the description together pass the right end of the label
    // column.
    const bool under = description != nullptr &&
                       label_left + label_w + 0.6f * F +
                               ImGui::GetFont()->CalcTextSizeA(note_size, FLT_MAX, 0.0f, description).x >
                           label_right;
    // L lines of chips have L - 1 gaps. With H = 24, px(6) = 6 and p = 3, two lines take 54 and
    // the row 60; a description under the label makes the row taller only if the two texts need
    // more than the chips.
    const float chips_height = static_cast<float>(L) * H + static_cast<float>(L - 1) * px(6);
    const float bottom = top + 2 * p + std::max(chips_height, under ? F + 1.1f * note_size : 0.0f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Comes from the previous frame, because this frame's focus is known only after the chips are
    // drawn, and the highlight has to lie beneath them.
    const bool highlighted = st.last_focused_row_set && st.last_focused_row == row;
    if (highlighted) {
        list->AddRectFilled(ImVec2(c.x, top), ImVec2(c.x + c.width, bottom), IM_COL32(217, 166, 75, 26), px(6));
        list->AddRectFilled(ImVec2(c.x, top), ImVec2(c.x + px(4), bottom), palette::accent, px(6),
                            ImDrawFlags_RoundCornersLeft);
    }
    const std::vector<input::Conflict> key_conflicts = row_conflicts(false, row);
    const std::vector<input::Conflict> pad_conflicts = row_conflicts(true, row);
    if (action) {
        // Centres the label on the first line of chips, not on the whole row, so it stays level
        // with the first binding when a column wraps.
        const float label_top = under ? top + p : top + p + (H - F) / 2;
        detail::fit_text(list, {label_left, label_top}, {label_right, label_top + F},
                         highlighted ? palette::bright : palette::text, label, false);
        if (description != nullptr) {
            const ImVec2 at = under ? ImVec2(label_left, label_top + F)
                                    : ImVec2(label_left + label_w + 0.6f * F, label_top + 0.14f * F);
            detail::fit_text(list, at, {label_right, at.y + note_size}, palette::muted, description, false, note_size);
        }
    } else {
        combination_name_chip(row, c, top, locked);
    }
    draw_chips(row, false, key_chips, keys, key_conflicts, locked_by, note);
    draw_chips(row, true, pad_chips, pad, pad_conflicts, locked_by, note);
    if (row < input::action_count) {
        reset_column(row, c, top, locked_by, note);
    } else {
        combination_remove_chip(row, c, top, locked, note);
    }
    // The chips were placed at absolute positions, so the cursor is set to the measured bottom
    // before the picker, message and notes follow.
    ImGui::SetCursorScreenPos(ImVec2(c.x, bottom));
    ImGui::Dummy(ImVec2(0, 0));
    if (row >= input::action_count && st.picker_open && st.picker_combination == row - input::action_count) {
        button_picker(row, c, locked, note);
    }
    if (st.message_shown && st.message_row == row && !st.message.empty()) {
        const ImVec2 at(c.keys_x + px(4), ImGui::GetCursorScreenPos().y);
        list->AddText(nullptr, 0.85f * S, at, palette::muted, st.message.c_str());
        ImGui::Dummy(ImVec2(0, px(4) + 0.85f * S));
    }
    // Reads the live layout again, so a change made by the chips above already counts here, and a
    // row that is out of range by now gets no notes.
    conflict_notes(row, c, locked, style, note);
    // Only the highlighted row uses up these frames, and it measures again in each, after its
    // message and notes are drawn. With the window top at 100 and height 400, a row from 80
    // scrolls up by 20, and one ending at 520 scrolls down by 20. The top is tested first, so it
    // wins for a row taller than the window.
    if (st.scroll_frames > 0 && highlighted) {
        --st.scroll_frames;
        const float window_top = ImGui::GetWindowPos().y;
        const float scroll = ImGui::GetScrollY();
        const float view = ImGui::GetWindowHeight();
        const float bottom_now = ImGui::GetCursorScreenPos().y;
        if (top < window_top) {
            ImGui::SetScrollY(scroll - (window_top - top));
        } else if (bottom_now > window_top + view) {
            ImGui::SetScrollY(scroll + (bottom_now - window_top - view));
        }
    }
    ImGui::PopID();
}

// Draws the whole table once per frame. A finished capture is taken in first, so the rows below
// are already drawn with the new binding.
void bindings_editor(std::string& note) {
    BindingsState& st = bindings_state();
    apply_captured_binding(note);
    // The old focus must be saved before it is cleared. The rows then fill in the new one as their
    // chips report focus, while highlight, scrolling and the Back button use the saved one.
    st.last_focused_row = st.focused_row;
    st.last_focused_row_set = st.focused_row_set;
    st.focus = BindingsFocus::none;
    st.focus_resettable = false;
    st.focused_row_set = false;
    const char* locked_by = controls_locked_by();
    const bool locked = locked_by != nullptr;
    const input::PadStyle style = pad_style();
    const float F = Layer::get().font_size();
    const float S = ImGui::GetStyle().FontSizeBase;
    BindingColumns c;
    c.x = ImGui::GetCursorScreenPos().x;
    c.width = ImGui::GetContentRegionAvail().x;
    c.label_width = std::round(0.27f * c.width);
    const float r = std::round(1.8f * F);
    const float g = 0.5f * F;
    // Splits what is left of label, reset column and gaps between two equal columns. With a width
    // of 1000 and F = 20, the label takes 270, r is 36 and g is 10, so each column gets 332: keys
    // from 270, pad from 612 to 944, reset at 959.
    c.column_width = std::floor((c.width - c.label_width - r - 3 * g) / 2);
    c.keys_x = c.x + c.label_width;
    c.pad_x = c.keys_x + c.column_width + g;
    c.reset_x = c.x + c.width - r - g / 2;
    // With no row highlighted nothing would use up the frames, and the leftover request would
    // scroll the page when a row next got the focus.
    if (!st.last_focused_row_set) st.scroll_frames = 0;
    ImGui::PushID("bindings");
    for (int group = 0; group < 6; ++group) {
        std::vector<std::uint64_t> rows;
        // Collects a group's rows by asking each action for its group, so actions of one group
        // need not be neighbours; the row number stays the action's index.
        for (std::uint64_t a = 0; a < input::action_count; ++a) {
            if (static_cast<int>(input::group_of(static_cast<input::Action>(a))) == group) rows.push_back(a);
        }
        if (rows.empty()) continue;
        group_heading(c, std::string(input::group_name(static_cast<input::ActionGroup>(group))).c_str(), group == 0);
        for (const std::uint64_t row : rows) action_rows(row, c, locked, style, note);
        if (group == 0) {
            RowOptions options;
            options.help = "Which stick moves the hunter; the other one is the camera stick. Part of the preset.";
            if (locked) {
                options.disabled = true;
                options.note = std::string("Set by ") + locked_by;
            }
            // The row shows the live value and the edit flips it in the copy. The lock is tested
            // here as well as through options.disabled, so a locked layout is never edited.
            if (toggle_row("Move with the right stick", settings::current().layout.move_with_right_stick, options) &&
                !locked) {
                edit_controls(note, [](input::Layout& l) {
                    l.move_with_right_stick = !l.move_with_right_stick;
                    return true;
                });
            }
        }
    }
    combinations_section(c, locked, style, note);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, px(4)));
    ImGui::GetWindowDrawList()->AddText(
        nullptr, 0.8f * S, ImVec2(c.x + px(16), ImGui::GetCursorScreenPos().y), palette::muted,
        "Always: Esc, or L3 + R3 on a gamepad, opens this menu; F3 shows the performance overlay.");
    ImGui::Dummy(ImVec2(0, px(6) + 0.8f * S));
}

// Holds what the last bindings_editor call found. It is reset at the start of each call, so the
// value is complete only after the table is drawn.
BindingsFocus bindings_focus() { return bindings_state().focus; }
bool bindings_focus_resettable() { return bindings_state().focus_resettable; }

}  // namespace zorvik::ui
