/*
 * Decides on each update which bound chords are in force and turns them into a PadState. An update
 * lists the distinct chords, polls their inputs, turns released waits into taps, ends or grows
 * active chords, starts new ones and then collects the targets. Each pass relies on the ones
 * before it, so their order matters. Held inputs, active chords, waiting chords and taps carry
 * over between calls, while events and targets describe the latest call only. read() runs the same
 * code once on a fresh Resolver.
 */
#include "profiles/zorvik/input/resolver.h"

#include <algorithm>
#include <bitset>

namespace zorvik::input {
namespace {

// Short presses resolved while they waited still reach the game this long.
constexpr std::uint64_t tap_ms = 40;

// One distinct chord with everything bound to it. A chord that is only reserved has no items: it
// claims its inputs but adds no target.
struct Entry {
    Chord chord;
    // Table indices, without repeats.
    std::vector<std::uint64_t> items;
    // The effects of all its items combined, plus reserved_effect where it applies; waits_for
    // judges by it.
    std::uint64_t effect = 0;
};

using ChordList = std::vector<Entry>;

// Entries follow table order, with chords that are only reserved at the end. That order later
// settles ties between chords of equal length.
ChordList build_chord_list(const Table& table, std::span<const Chord> reserved) {
    ChordList list;
    auto find = [&list](const Chord& chord) {
        return std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.chord == chord; });
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (const Chord& chord : table.slots(i)) {
            if (!valid(chord)) continue;
            auto entry = find(chord);
            if (entry == list.end()) {
                list.push_back({chord, {}, 0});
                // push_back may move the entries, so the old iterator cannot be used any more.
                entry = list.end() - 1;
            }
            if (std::find(entry->items.begin(), entry->items.end(), i) == entry->items.end()) {
                entry->items.push_back(i);
            }
            entry->effect |= table.effect(i);
        }
    }
    for (const Chord& chord : reserved) {
        if (!valid(chord)) continue;
        auto entry = find(chord);
        if (entry != list.end()) {
            entry->effect |= reserved_effect;
        } else {
            list.push_back({chord, {}, reserved_effect});
        }
    }
    return list;
}

// The pointer leads into the list, so it holds only while the list is unchanged. Null means the
// chord is not bound now, as can happen when the table differs from the last call.
const Entry* find_entry(const ChordList& list, const Chord& chord) {
    for (const Entry& e : list) {
        if (e.chord == chord) return &e;
    }
    return nullptr;
}

bool contains_chord(const std::vector<Chord>& chords, const Chord& chord) {
    return std::find(chords.begin(), chords.end(), chord) != chords.end();
}

}  // namespace

PadState Resolver::update(const Table& table, const IsDown& is_down, std::uint64_t now, std::uint32_t window,
                          std::span<const Chord> reserved) {
    events_.clear();
    const ChordList list = build_chord_list(table, reserved);

    // Poll every code once: the bound ones, then whatever was down before.
    std::vector<Held> held;
    std::vector<std::uint16_t> released;
    // One bit for every possible 16-bit code, so an input shared by several chords is asked about
    // once per update.
    std::bitset<65536> polled;
    auto poll = [&](std::uint16_t code) {
        if (code == 0 || polled.test(code)) return;
        polled.set(code);
        const auto before =
            std::find_if(held_.begin(), held_.end(), [code](const Held& h) { return h.code == code; });
        if (is_down(code)) {
            // An input that was already down keeps its time and its used mark; a new one starts at
            // now.
            held.push_back(before != held_.end() ? *before : Held{code, now, false});
        } else if (before != held_.end()) {
            released.push_back(code);
        }
    };
    for (const Entry& e : list) {
        for (std::uint16_t code : e.chord.held()) poll(code);
    }
    // Inputs that are no longer bound are still followed while down, so a used mark survives a
    // change of table.
    for (const Held& h : held_) poll(h.code);
    // Only now may the old list go, as poll looks up earlier records in it.
    held_ = std::move(held);

    auto held_record = [this](std::uint16_t code) -> Held* {
        for (Held& h : held_) {
            if (h.code == code) return &h;
        }
        return nullptr;
    };
    auto all_held = [&](const Chord& chord) {
        const auto codes = chord.held();
        return std::all_of(codes.begin(), codes.end(), [&](std::uint16_t c) { return held_record(c) != nullptr; });
    };
    // Counted from the newest input: with inputs down since 100 and 130, the age at 150 is 20.
    auto age_of = [&](const Chord& chord) {
        std::uint64_t latest = 0;
        for (std::uint16_t c : chord.held()) {
            if (const Held* h = held_record(c)) latest = std::max(latest, h->down_at);
        }
        // The clock is not meant to go backwards; should it, ages stay at 0.
        return now > latest ? now - latest : 0;
    };
    auto in_active = [this](std::uint16_t code) {
        return std::any_of(active_.begin(), active_.end(), [code](const Active& a) { return a.chord.contains(code); });
    };
    // An input can start or extend a chord only when it is down, not used up and not in an active
    // chord.
    auto free_code = [&](std::uint16_t code) {
        const Held* h = held_record(code);
        return h != nullptr && !h->used && !in_active(code);
    };

    // A chord let go while it waited still reaches the game, briefly.
    const std::vector<Chord> was_pending = std::move(pending_);
    pending_.clear();
    for (const Chord& chord : was_pending) {
        const auto codes = chord.held();
        const bool let_go = std::any_of(codes.begin(), codes.end(), [&](std::uint16_t c) {
            return std::find(released.begin(), released.end(), c) != released.end();
        });
        // A chord that is no longer bound would have nothing to trigger, so it gives no tap.
        if (let_go && find_entry(list, chord) != nullptr) {
            taps_.push_back({chord, now + tap_ms});
            events_.push_back({EventKind::tapped, chord, now, 0});
        }
    }

    // Keep or end the chords in force.
    std::vector<Active> kept;
    for (const Active& a : active_) {
        if (find_entry(list, a.chord) != nullptr && all_held(a.chord)) {
            kept.push_back(a);
            continue;
        }
        events_.push_back({EventKind::released, a.chord, now, 0});
        const Chord& g = a.grown_from;
        // Take A + B grown from A. Letting go of B resumes A; letting go of A leaves B marked
        // used, so it does nothing until pressed again. A resumed chord has no grown_from, so
        // falling back works for one step only.
        const bool resume = !g.empty() && find_entry(list, g) != nullptr && all_held(g);
        for (std::uint16_t c : a.chord.held()) {
            if (resume && g.contains(c)) continue;
            if (Held* h = held_record(c)) h->used = true;
        }
        // The shorter chord simply resumes: no new pressed event.
        if (resume) kept.push_back({g, Chord{}});
    }
    active_ = std::move(kept);

    // Grow: pressing the rest of a longer chord upgrades the one in force.
    for (Active& a : active_) {
        // The longest fitting chord wins, and the first in the list among equals. Growing never
        // waits, and the shorter chord gets no released event.
        const Entry* best = nullptr;
        for (const Entry& e : list) {
            if (e.chord.size() <= a.chord.size() || !a.chord.part_of(e.chord)) continue;
            if (best != nullptr && e.chord.size() <= best->chord.size()) continue;
            const auto codes = e.chord.held();
            const bool rest_free = std::all_of(codes.begin(), codes.end(), [&](std::uint16_t c) {
                return a.chord.contains(c) || free_code(c);
            });
            if (rest_free) best = &e;
        }
        if (best != nullptr) {
            events_.push_back({EventKind::pressed, best->chord, now, age_of(best->chord)});
            // Changed in place, so active chords later in this loop already see the added inputs
            // as occupied.
            a = {best->chord, a.chord};
        }
    }

    // New chords: longest first, list order among equal lengths.
    std::vector<const Entry*> candidates;
    for (const Entry& e : list) {
        const auto codes = e.chord.held();
        if (std::all_of(codes.begin(), codes.end(), free_code)) candidates.push_back(&e);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Entry* x, const Entry* y) {
        return x->chord.size() > y->chord.size();
    });
    // Gives each input to one new chord at most: when A + B starts, A and B alone are passed over.
    std::vector<std::uint16_t> taken;
    for (const Entry* s : candidates) {
        const auto codes = s->chord.held();
        const bool clash = std::any_of(codes.begin(), codes.end(), [&](std::uint16_t c) {
            return std::find(taken.begin(), taken.end(), c) != taken.end();
        });
        if (clash) continue;
        const std::uint64_t age = age_of(s->chord);
        bool waits = false;
        // With a window of 50 and an input down since 1000, the chord waits at 1030 and is pressed
        // at 1050, when its age is no longer below the window.
        if (window != 0 && age < window) {
            for (const Entry& v : list) {
                if (v.chord.size() <= s->chord.size() || !s->chord.part_of(v.chord)) continue;
                if (!waits_for(s->effect, v.effect)) continue;
                const auto rest = v.chord.held();
                // A longer chord is worth waiting for only while all its other inputs are up.
                const bool rest_up = std::none_of(rest.begin(), rest.end(), [&](std::uint16_t c) {
                    return !s->chord.contains(c) && held_record(c) != nullptr;
                });
                if (rest_up) {
                    waits = true;
                    break;
                }
            }
        }
        // Claimed even while waiting, or shorter chords made of the same inputs would fire during
        // the wait.
        taken.insert(taken.end(), codes.begin(), codes.end());
        if (waits) {
            // A waiting chord is not active, so its inputs stay free and the next update weighs it
            // again.
            pending_.push_back(s->chord);
            // The waiting event is given once per wait.
            if (!contains_chord(was_pending, s->chord)) events_.push_back({EventKind::waiting, s->chord, now, age});
        } else {
            active_.push_back({s->chord, Chord{}});
            events_.push_back({EventKind::pressed, s->chord, now, age});
        }
    }

    // A tap made at 1000 counts up to 1039 and is gone at 1040.
    std::erase_if(taps_, [now](const Tap& t) { return now >= t.until; });

    targets_.clear();
    auto add_targets = [&](const Chord& chord) {
        const Entry* e = find_entry(list, chord);
        // A tap can outlast its binding when the table changes; it then adds nothing.
        if (e == nullptr) return;
        for (std::uint64_t item : e->items) {
            if (std::find(targets_.begin(), targets_.end(), item) == targets_.end()) targets_.push_back(item);
        }
    };
    for (const Active& a : active_) add_targets(a.chord);
    for (const Tap& t : taps_) add_targets(t.chord);
    std::sort(targets_.begin(), targets_.end());
    return state_of(table, targets_);
}

// The used marks go too, so inputs still down count as newly pressed on the next update.
void Resolver::reset() {
    held_.clear();
    active_.clear();
    pending_.clear();
    taps_.clear();
    events_.clear();
    targets_.clear();
}

std::string_view name(Resolver::EventKind kind) {
    switch (kind) {
        case Resolver::EventKind::pressed: return "pressed";
        case Resolver::EventKind::waiting: return "waiting";
        case Resolver::EventKind::tapped: return "tapped";
        case Resolver::EventKind::released: return "released";
    }
    return "";
}

// With no history and no window nothing can wait. A chord sharing an input with a longer one
// already chosen still stays out.
PadState read(const Table& table, const IsDown& is_down) {
    Resolver resolver;
    return resolver.update(table, is_down, 0, 0, {});
}

PadState read(const ActionSlots& slots, const IsDown& is_down) {
    return read(Table{&slots, nullptr, 0, false}, is_down);
}

PadState state_of(const Table& table, std::span<const std::uint64_t> items) {
    PadState state;
    auto fired = [&](Action action) {
        // Uses the action's number as an item index, so the table must begin with the actions in
        // enum order.
        const auto index = static_cast<std::uint64_t>(action);
        return std::find(items.begin(), items.end(), index) != items.end() ? 1 : 0;
    };
    for (std::uint64_t item : items) {
        if (item < table.size()) state.buttons |= static_cast<std::uint32_t>(table.effect(item));
    }
    // Opposite directions held together cancel out: 127 - 127 is 0.
    state.stick_x = 127 * fired(Action::stick_right) - 127 * fired(Action::stick_left);
    state.stick_y = 127 * fired(Action::stick_down) - 127 * fired(Action::stick_up);
    state.camera_x = 127 * fired(Action::camera_right) - 127 * fired(Action::camera_left);
    state.camera_y = 127 * fired(Action::camera_down) - 127 * fired(Action::camera_up);
    state.fast_forward = fired(Action::fast_forward) != 0;
    state.screenshot = fired(Action::screenshot) != 0;
    state.frame_step = fired(Action::frame_step) != 0;
    state.hide_hud = fired(Action::hide_hud) != 0;
    state.lock_on = fired(Action::lock_on) != 0;
    return state;
}

}  // namespace zorvik::input
