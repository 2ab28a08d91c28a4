/*
 * Plays timed text steps into the program as SDL events and virtual joystick changes. attach takes
 * the steps of an environment variable and notes where the live file ends; tick then counts
 * frames, picks up new lines of that file, ends presses that are due and runs the steps whose
 * frame has come. A press leaves a Release behind and a gesture queues further steps, so whatever
 * lasts several frames lives in the two queues of the one shared ScriptState. The step queue must
 * stay sorted by frame, because tick looks at its front alone. set_renderer has to come before
 * attach, which checks the renderer once when it switches scripted input on.
 */
#include "profiles/zorvik/input/input_script.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

#include "platform/text_helpers.h"

namespace zorvik::ui::script {
namespace {

// The mouse id of scripted clicks and motion: while scripted input is on,
// the game's mouse input takes only these.
constexpr SDL_MouseID script_mouse = 0xFFFFFF00u;
// Every scripted finger belongs to this touch device.
constexpr SDL_TouchID script_touch = 0x5C41F7;
// Counted in frames: the live file is looked at on frames 10, 20, 30 and so on, so opening and
// checking it does not cost time on every frame.
constexpr std::uint64_t live_interval = 10;
// Longest line of the live file that is taken; a step is a short text, and an
// unfinished line is held in memory until its line feed arrives.
constexpr std::size_t longest_live_line = 65536;
// The live file is read in pieces of this size, so that a large append does
// not need all of its bytes in memory at once.
constexpr std::size_t live_chunk = 65536;

// The end of a press, carried out by undo once the frame count reaches due. Fields left at their
// defaults mean there is nothing of that kind to let go, so one type serves keys, mouse buttons,
// gamepad buttons and test joysticks.
struct Release {
    std::uint64_t due = 0;
    SDL_Keycode key = 0;
    std::vector<int> pad_buttons;
    std::uint8_t mouse_button = 0;
    // May outlive the joystick it points to, so undo looks it up among the open ones before using
    // it.
    SDL_Joystick* joystick = nullptr;
    int joystick_button = -1;
    bool joystick_hat = false;
};

struct ScriptState {
    bool attached = false;
    bool layer_ticks = false;
    // Sorted by frame, with steps of the same frame in the order they were added. Whoever adds
    // steps has to restore this order.
    std::deque<Step> steps;
    // Stands still while no step, release or live file is waiting, so it is not a count of all
    // frames drawn.
    std::uint64_t frame = 0;
    SDL_Joystick* pad = nullptr;
    // Open handles under the numbers used in "joy" steps. They are owned here and must be both
    // closed and detached when removed.
    std::map<int, SDL_Joystick*> test_joysticks;
    std::vector<Release> releases;
    // Owns the texts that SDL structures point to. A deque is used because adding at its end
    // leaves the existing strings where they are; a vector could move them and leave those
    // pointers dangling.
    std::deque<std::string> kept_texts;
    std::filesystem::path live_path;
    // The position just behind the last complete line. It is never beyond live_read, and the bytes
    // between the two belong to a line without its line feed.
    std::uint64_t live_offset = 0;
    // Bytes up to here have been read: the unfinished line from live_offset
    // on is held in live_tail, so it is never read again.
    std::uint64_t live_read = 0;
    std::string live_tail;
    bool live_dropping = false;  // inside a line too long to take, until its line feed
    std::string live_refusal;  // the last refusal printed, so that it is said once
    Renderer* renderer = nullptr;
};

ScriptState& state() {
    static ScriptState s;
    return s;
}

void print(const std::string& line) {
    // Flushed line by line, so that a program reading the output through a pipe sees each message
    // at once.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads up to the first character that is no digit, so "12ab" gives 12 and "ab" gives 0. The limit
// is tested before multiplying, and a number too large for 64 bits becomes the largest value
// instead of wrapping to a small one.
std::uint64_t leading_number(std::string_view s) {
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        const std::uint64_t d = std::uint64_t(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::numeric_limits<std::uint64_t>::max();
        v = v * 10 + d;
    }
    return v;
}

// Stops at the largest value. With a wrapped sum, a step meant for the far future would get a
// small frame number and run at once.
std::uint64_t add_frames(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Decimal floats separated by white space, up to the first text that is no number.
std::vector<double> numbers(std::string_view s) {
    std::vector<double> out;
    while (true) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        if (s.empty()) break;
        double v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // from_chars also accepts "inf" and "nan", which would spoil later arithmetic, so they end
        // the list like any other text: "1 2 x 3" gives 1 and 2. Callers use the length of the
        // list to choose defaults.
        if (ec != std::errc() || !std::isfinite(v)) break;
        out.push_back(v);
        s.remove_prefix(std::size_t(end - s.data()));
    }
    return out;
}

// A whole number of frames of a gesture from a float count; negative counts
// as 0. A swipe or drag schedules a step per frame, so a line of the live
// file must not be able to schedule millions of them.
constexpr std::uint64_t longest_gesture = 3600;
std::uint64_t whole_frames(double v) {
    // Written as a negated comparison so that NaN ends up here too.
    if (!(v > 0)) return 0;
    // The limit comes before the conversion, since converting a double too large for the integer
    // type is undefined. Fractions are cut off: 2.9 gives 2.
    return v >= double(longest_gesture) ? longest_gesture : std::uint64_t(v);
}

// "name" or "name count": the count after the last blank when it is all digits.
std::pair<std::string, std::uint64_t> name_and_count(std::string_view arg) {
    // "Left Shift 10" gives "Left Shift" and 10, while "Left Shift" alone gets the default of 4
    // frames. A name whose last word is a number needs its count written out, as in "Keypad 1 4".
    // A count of 0 becomes 1, so a press lasts at least one frame.
    const std::size_t last = arg.rfind(' ');
    if (last != std::string_view::npos && all_digits(arg.substr(last + 1))) {
        const std::uint64_t n = leading_number(arg.substr(last + 1));
        return {std::string(arg.substr(0, last)), std::max<std::uint64_t>(n, 1)};
    }
    return {std::string(arg), 4};
}

// Gesture positions travel through the step queue as text and are parsed again by numbers when
// their step runs.
std::string format_float(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", v);
    return buffer;
}

std::string format_id(double v) {
    // The clamp keeps the value inside the range of long long, outside of which the conversion
    // would be undefined. A fraction is dropped, so 3.7 becomes "3".
    return std::to_string(static_cast<long long>(std::clamp(v, -9.0e18, 9.0e18)));
}

// Maps -1..1 to -32767..32767, so both ends are equally far from the centre; 0.5 gives 16383.
// Values outside the range are held at its ends.
Sint16 axis_value(double v) { return static_cast<Sint16>(std::clamp(v, -1.0, 1.0) * 32767.0); }

SDL_WindowID window_id() {
    Renderer* r = state().renderer;
    SDL_Window* w = r ? r->window() : nullptr;
    return w ? SDL_GetWindowID(w) : 0;
}

// Steps in frame order go in after every step of the same frame, so that
// steps of one frame keep the order in which they were added. A gesture's
// steps are merged in at once: inserting thousands one by one in the middle
// of the queue took time that grew with the square of their number.
void schedule(std::vector<Step> later) {
    ScriptState& s = state();
    std::deque<Step> merged;
    // std::merge takes from the first range when frames are equal, which puts the waiting steps
    // ahead of the new ones: 5, 9 merged with 5, 6 gives old 5, new 5, 6, 9. Both ranges must be
    // sorted beforehand.
    std::merge(std::make_move_iterator(s.steps.begin()), std::make_move_iterator(s.steps.end()),
               std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()), std::back_inserter(merged),
               [](const Step& a, const Step& b) { return a.frame < b.frame; });
    s.steps = std::move(merged);
}

void push_key(SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.timestamp = SDL_GetTicksNS();
    e.key.windowID = window_id();
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.down = down;
    SDL_PushEvent(&e);
    // The renderer gets the same scancode and state as the event, so press and release have to
    // pass through here in pairs or the key stays marked as down.
    if (Renderer* r = state().renderer) r->set_scripted_key(int(e.key.scancode), down);
}

void push_mouse_button(SDL_MouseID which, std::uint8_t button, bool down, float x, float y) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.timestamp = SDL_GetTicksNS();
    e.button.windowID = window_id();
    e.button.which = which;
    e.button.button = button;
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// Callers fill one half of the motion: a "mouse" step passes the relative movement with position
// 0, a drag passes the position with no relative movement.
void push_motion(SDL_MouseID which, float x, float y, float dx, float dy) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.timestamp = SDL_GetTicksNS();
    e.motion.windowID = window_id();
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

void push_finger(SDL_EventType type, std::uint64_t finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.timestamp = SDL_GetTicksNS();
    e.tfinger.windowID = window_id();
    e.tfinger.touchID = script_touch;
    e.tfinger.fingerID = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = type == SDL_EVENT_FINGER_UP ? 0.0f : 1.0f;
    SDL_PushEvent(&e);
}

// An event holds just a pointer and is read after the step has returned, so the text must outlive
// the call. Kept texts pile up until reset_for_tests clears them.
const char* kept(std::string text) {
    ScriptState& s = state();
    s.kept_texts.push_back(std::move(text));
    return s.kept_texts.back().c_str();
}

// Compares addresses without touching the handle, since the joystick behind it may already be
// closed.
bool joystick_open(SDL_Joystick* j) {
    for (const auto& [n, open] : state().test_joysticks) {
        if (open == j) return true;
    }
    return false;
}

void undo(const Release& r) {
    ScriptState& s = state();
    if (r.key) push_key(r.key, false);
    if (r.mouse_button) push_mouse_button(script_mouse, r.mouse_button, false, 0, 0);
    for (int b : r.pad_buttons) {
        if (s.pad) SDL_SetJoystickVirtualButton(s.pad, b, false);
    }
    // A test joystick detached before its release fell due is gone.
    if (r.joystick && joystick_open(r.joystick)) {
        if (r.joystick_button >= 0) SDL_SetJoystickVirtualButton(r.joystick, r.joystick_button, false);
        if (r.joystick_hat) SDL_SetJoystickVirtualHat(r.joystick, 0, SDL_HAT_CENTERED);
    }
}

// A capture is named by a file name only: no folders, no way out of the
// screenshot folder.
bool plain_file_name(std::string_view name) {
    // The test for ".." matches anywhere, so "a..b" is refused as well. An empty name passes, and
    // the "shot" step then builds one from the frame number.
    return name.find_first_of("/\\:") == std::string_view::npos && name.find("..") == std::string_view::npos &&
           name != ".";
}

// Reads "number action values", for example "2 button 3 10": on joystick 2, hold button 3 for 10
// frames. Without a number the step is for joystick 0, so "attach" alone is enough for a single
// one.
void joy_step(const std::string& argument) {
    ScriptState& s = state();
    std::string_view rest = trim_blanks(argument);
    std::size_t used = 0;
    int n = 0;
    {
        std::string_view digits = rest;
        bool negative = !digits.empty() && digits.front() == '-';
        if (negative) digits.remove_prefix(1);
        std::size_t k = 0;
        while (k < digits.size() && digits[k] >= '0' && digits[k] <= '9') ++k;
        if (k > 0) {
            // The cap keeps the number within int, also after the sign is put back.
            const std::uint64_t v = std::min<std::uint64_t>(leading_number(digits.substr(0, k)), 1000000000);
            n = negative ? -int(v) : int(v);
            used = k + (negative ? 1 : 0);
        }
    }
    rest = trim_blanks(rest.substr(used));
    const std::size_t word_end = rest.find_first_of(" \t");
    const std::string action(rest.substr(0, word_end));
    rest = word_end == std::string_view::npos ? std::string_view() : trim_blanks(rest.substr(word_end));
    const auto found = s.test_joysticks.find(n);

    if (action == "attach") {
        // Attaching a number twice keeps the first joystick, along with any presses still running
        // on it.
        if (found != s.test_joysticks.end()) return;
        const std::string name = rest.empty() ? "Project Vosk test joystick " + std::to_string(n) : std::string(rest);
        // SDL drops joystick events while the window has no focus unless this hint is set, and a
        // scripted run may well be in the background.
        SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.vendor_id = 0x0810;
        desc.product_id = 0x0001;
        desc.naxes = 4;
        desc.nbuttons = 12;
        desc.nhats = 1;
        desc.name = kept(name);
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        SDL_Joystick* j = id ? SDL_OpenJoystick(id) : nullptr;
        if (!j) {
            print(std::string("[script] cannot attach a test joystick: ") + SDL_GetError());
            // A device that was attached but could not be opened is taken away again, as no entry
            // of test_joysticks would remember it.
            if (id) SDL_DetachVirtualJoystick(id);
            return;
        }
        s.test_joysticks[n] = j;
        return;
    }
    if (found == s.test_joysticks.end()) {
        print("[script] no test joystick " + std::to_string(n));
        return;
    }
    SDL_Joystick* j = found->second;
    const std::vector<double> values = numbers(rest);
    // Frames for "button" and "hat": an unsigned integer, 0 and 1 both one frame.
    auto count_after = [&](std::size_t at) -> std::uint64_t {
        // Skips the given number of words and reads the next as a count: for "3 10" and 1 it steps
        // over the button and finds 10. A missing word or one that does not start with a digit
        // gives 4.
        std::string_view t = rest;
        for (std::size_t k = 0; k < at; ++k) {
            t = trim_blanks(t);
            const std::size_t e = t.find_first_of(" \t");
            t = e == std::string_view::npos ? std::string_view() : t.substr(e);
        }
        t = trim_blanks(t);
        if (t.empty() || t.front() < '0' || t.front() > '9') return 4;
        return std::max<std::uint64_t>(leading_number(t), 1);
    };
    if (action == "detach") {
        // The id has to be asked for while the handle is still open. Releases still waiting for
        // this joystick need no clean-up, because undo ignores handles that are no longer in the
        // map.
        const SDL_JoystickID id = SDL_GetJoystickID(j);
        SDL_CloseJoystick(j);
        SDL_DetachVirtualJoystick(id);
        s.test_joysticks.erase(found);
    } else if (action == "axis") {
        // Clamped as a double before the conversion to int, so a huge number in the script cannot
        // overflow.
        const int axis = values.empty() ? 0 : int(std::clamp(values[0], 0.0, 1000.0));
        SDL_SetJoystickVirtualAxis(j, axis, axis_value(values.size() > 1 ? values[1] : 0.0));
    } else if (action == "button") {
        const int button = values.empty() ? 0 : int(std::clamp(values[0], 0.0, 1000.0));
        SDL_SetJoystickVirtualButton(j, button, true);
        Release r;
        // Pressed on frame 100 with a count of 4, the button is let go on frame 104, before the
        // steps of that frame run.
        r.due = add_frames(s.frame, count_after(1));
        r.joystick = j;
        r.joystick_button = button;
        s.releases.push_back(std::move(r));
    } else if (action == "hat") {
        const int position = values.empty() ? 0 : int(std::clamp(values[0], 0.0, 255.0));
        SDL_SetJoystickVirtualHat(j, 0, static_cast<Uint8>(position));
        Release r;
        r.due = add_frames(s.frame, count_after(1));
        r.joystick = j;
        r.joystick_hat = true;
        s.releases.push_back(std::move(r));
    } else {
        print("[script] unknown joystick action " + action);
    }
}

// Runs one step on the current frame. It may add releases and rebuild the step queue, so the
// caller must have taken the step out of the queue first. A step that cannot be understood is
// reported and dropped, and the script goes on.
void script_step(const Step& step) {
    ScriptState& s = state();
    const std::string& kind = step.kind;
    const std::string& arg = step.argument;
    print("[script] frame " + std::to_string(s.frame) + ": " + kind + " " + arg);

    if (kind == "key") {
        const auto [name, frames] = name_and_count(arg);
        const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
        if (key == SDLK_UNKNOWN) {
            print("[script] unknown key " + arg);
            return;
        }
        push_key(key, true);
        Release r;
        r.due = add_frames(s.frame, frames);
        r.key = key;
        s.releases.push_back(std::move(r));
    } else if (kind == "click") {
        const auto [name, frames] = name_and_count(arg);
        // The values are SDL's own mouse button numbers, in which the middle button is 2 and the
        // right one is 3.
        static const std::map<std::string, std::uint8_t> buttons = {
            {"left", 1}, {"middle", 2}, {"right", 3}, {"x1", 4}, {"x2", 5}};
        const auto it = buttons.find(name);
        if (it == buttons.end()) {
            print("[script] unknown mouse button " + arg);
            return;
        }
        push_mouse_button(script_mouse, it->second, true, 0, 0);
        Release r;
        r.due = add_frames(s.frame, frames);
        r.mouse_button = it->second;
        s.releases.push_back(std::move(r));
    } else if (kind == "mouse") {
        const std::vector<double> v = numbers(arg);
        push_motion(script_mouse, 0, 0, v.size() > 0 ? float(v[0]) : 0.0f, v.size() > 1 ? float(v[1]) : 0.0f);
    } else if (kind == "pad") {
        // Without a virtual gamepad, whether not asked for or not attached, the step has no effect
        // beyond its line in the output.
        if (!s.pad) return;
        const auto [name, frames] = name_and_count(arg);
        Release r;
        std::string_view parts = name;
        while (true) {
            // Buttons joined by '+' go down together and share one Release: "a+b 10" holds both
            // for 10 frames. An unknown part is reported while the others are still pressed.
            const std::size_t plus = parts.find('+');
            const std::string part(parts.substr(0, plus));
            const SDL_GamepadButton b = SDL_GetGamepadButtonFromString(part.c_str());
            if (b == SDL_GAMEPAD_BUTTON_INVALID) {
                print("[script] unknown button " + part);
            } else {
                SDL_SetJoystickVirtualButton(s.pad, b, true);
                r.pad_buttons.push_back(b);
            }
            if (plus == std::string_view::npos) break;
            parts.remove_prefix(plus + 1);
        }
        if (!r.pad_buttons.empty()) {
            r.due = add_frames(s.frame, frames);
            s.releases.push_back(std::move(r));
        }
    } else if (kind == "axis") {
        if (!s.pad) return;
        const std::size_t sp = arg.find(' ');
        const std::string name = arg.substr(0, sp);
        const std::vector<double> v = sp == std::string::npos ? std::vector<double>() : numbers(arg.substr(sp + 1));
        const SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(name.c_str());
        if (axis == SDL_GAMEPAD_AXIS_INVALID) {
            print("[script] unknown axis " + arg);
            return;
        }
        // No Release is queued for an axis. It keeps its value until another step changes it, and
        // a step without a value centres it.
        SDL_SetJoystickVirtualAxis(s.pad, axis, axis_value(v.empty() ? 0.0 : v[0]));
    } else if (kind == "joy") {
        joy_step(arg);
    } else if (kind == "finger") {
        std::string_view rest = trim_blanks(arg);
        const std::uint64_t id = leading_number(rest);
        std::size_t k = 0;
        while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') ++k;
        rest = trim_blanks(rest.substr(k));
        const std::size_t e = rest.find_first_of(" \t");
        const std::string_view action = rest.substr(0, e);
        const std::vector<double> v = e == std::string_view::npos ? std::vector<double>() : numbers(rest.substr(e));
        const float x = v.size() > 0 ? float(v[0]) : 0.0f;
        const float y = v.size() > 1 ? float(v[1]) : 0.0f;
        // Any word other than "down" and "move" lifts the finger, so a mistyped action ends the
        // touch.
        const SDL_EventType type = action == "down"   ? SDL_EVENT_FINGER_DOWN
                                   : action == "move" ? SDL_EVENT_FINGER_MOTION
                                                      : SDL_EVENT_FINGER_UP;
        // One is added because SDL treats finger id 0 as invalid: script finger 0 becomes SDL
        // finger 1.
        push_finger(type, add_frames(id, 1), x, y);
    } else if (kind == "hold" || kind == "swipe") {
        const std::vector<double> v = numbers(arg);
        const bool swipe = kind == "swipe";
        // A hold is "finger x y" and a swipe "finger x y x y" with start and end, each with an
        // optional frame count behind it.
        if (v.size() < (swipe ? 5u : 3u)) {
            print("[script] " + kind + " needs a finger and a position");
            return;
        }
        const std::string id = format_id(v[0]);
        // Holds the shifted id for the event sent now, while the text in id stays unshifted
        // because the "finger" steps add the one themselves. For finger 2, both the press here and
        // the later "2 up" reach SDL as 3.
        const SDL_FingerID finger = SDL_FingerID(static_cast<long long>(std::clamp(v[0], -9.0e18, 9.0e18)) + 1);
        push_finger(SDL_EVENT_FINGER_DOWN, finger, float(v[1]), float(v[2]));
        const std::size_t count_at = swipe ? 5 : 3;
        const std::uint64_t frames = v.size() > count_at ? whole_frames(v[count_at]) : (swipe ? 8 : 4);
        std::vector<Step> later;
        if (swipe) {
            for (std::uint64_t i = 1; i <= frames; ++i) {
                // Runs from just above 0 to exactly 1, so the last move is at the end position.
                // Moving x from 0.2 to 0.6 in 8 frames gives 0.4 at step 4. With 0 frames the loop
                // is skipped and nothing is divided by zero.
                const double t = double(i) / double(frames);
                const double x = v[1] + (v[3] - v[1]) * t;
                const double y = v[2] + (v[4] - v[2]) * t;
                later.push_back({add_frames(s.frame, i), "finger", id + " move " + format_float(x) + " " + format_float(y)});
            }
        }
        // The finger is lifted one frame after the last move. A hold begun on frame 100 with the
        // default 4 frames ends on 105, a default swipe on 109.
        later.push_back({add_frames(s.frame, add_frames(frames, 1)), "finger", id + " up"});
        schedule(std::move(later));
    } else if (kind == "drag") {
        const std::vector<double> v = numbers(arg);
        if (v.size() < 4) {
            print("[script] drag needs two positions");
            return;
        }
        const std::uint64_t frames = v.size() > 4 ? whole_frames(v[4]) : 8;
        int w = 0;
        int h = 0;
        Renderer* r = s.renderer;
        if (SDL_Window* win = r ? r->window() : nullptr) SDL_GetWindowSize(win, &w, &h);
        // Drag positions are fractions of the window and are turned into window coordinates here.
        // Without a window the size stays 0 and so does the position.
        push_motion(SDL_TOUCH_MOUSEID, float(v[0] * w), float(v[1] * h), 0, 0);
        std::vector<Step> later;
        // A default drag begun on frame 100 moves to the start at once, presses on 101, moves from
        // 102 to 109 and lets go on 111. The steps are added in rising frame order, as schedule
        // requires.
        later.push_back({add_frames(s.frame, 1), "pointer", "down"});
        for (std::uint64_t i = 1; i <= frames; ++i) {
            const double t = double(i) / double(frames);
            later.push_back({add_frames(s.frame, 1 + i), "pointer",
                             format_float(v[0] + (v[2] - v[0]) * t) + " " + format_float(v[1] + (v[3] - v[1]) * t)});
        }
        later.push_back({add_frames(s.frame, add_frames(frames, 3)), "pointer", "up"});
        schedule(std::move(later));
    } else if (kind == "pointer") {
        if (arg == "down" || arg == "up") {
            float x = 0;
            float y = 0;
            SDL_GetMouseState(&x, &y);
            push_mouse_button(SDL_TOUCH_MOUSEID, SDL_BUTTON_LEFT, arg == "down", x, y);
            return;
        }
        const std::vector<double> v = numbers(arg);
        if (v.size() < 2) return;
        int w = 0;
        int h = 0;
        Renderer* r = s.renderer;
        if (SDL_Window* win = r ? r->window() : nullptr) SDL_GetWindowSize(win, &w, &h);
        push_motion(SDL_TOUCH_MOUSEID, float(v[0] * w), float(v[1] * h), 0, 0);
    } else if (kind == "text") {
        SDL_Event e{};
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.windowID = window_id();
        e.text.text = kept(arg);
        SDL_PushEvent(&e);
    } else if (kind == "drop") {
        SDL_Event e{};
        e.type = SDL_EVENT_DROP_FILE;
        e.drop.windowID = window_id();
        e.drop.data = kept(arg);
        SDL_PushEvent(&e);
    } else if (kind == "shot") {
        if (!plain_file_name(arg)) {
            print("[script] a capture is named by a file name only: " + arg);
            return;
        }
        std::filesystem::path folder;
        // Turning the folder or name into a path can throw on invalid UTF-8. Catching it here
        // costs one capture instead of ending the program.
        try {
            folder = environment_path("ZORVIK_SCREENSHOT_DIR");
            if (folder.empty()) folder = ".";
            // An empty argument on frame 120 gives frame_120.bmp, so captures without a name do
            // not overwrite each other within a run.
            const std::string name = arg.empty() ? "frame_" + std::to_string(s.frame) : arg;
            if (Renderer* r = s.renderer) r->capture_window(folder / path_from_utf8(name + ".bmp"));
        } catch (const std::exception&) {
            print("[script] no capture: the screenshot folder or the name is not valid UTF-8");
        }
    } else if (kind == "quit") {
        SDL_Event e{};
        e.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&e);
    } else {
        print("[script] unknown action " + kind);
    }
}

// The live file is a control channel into the program: only a regular file
// of this user that nobody else can write, never through a symbolic link.
int open_live(const std::filesystem::path& path) {
    ScriptState& s = state();
    // O_NONBLOCK matters when the path is a named pipe: opening it would otherwise wait for a
    // writer and freeze the frame. O_NOFOLLOW makes a link in the last part of the path fail with
    // ELOOP.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    std::string refusal;
    if (fd < 0) {
        // Other failures stay silent, above all a file that does not exist yet, which may be
        // created while the program runs.
        if (errno == ELOOP) refusal = "it is a symbolic link";
    } else {
        struct stat st{};
        // The open descriptor is examined and not the path, so the file that was checked is the
        // one that gets read even if the path is replaced in between.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            refusal = "it is not a regular file";
        } else if (st.st_uid != ::geteuid()) {
            refusal = "it belongs to another user";
        } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            refusal = "others may write to it";
        }
        if (!refusal.empty()) {
            ::close(fd);
        } else {
            s.live_refusal.clear();
            return fd;
        }
    }
    if (!refusal.empty() && refusal != s.live_refusal) {
        std::string shown;
        try {
            shown = path_to_utf8(path);
        } catch (const std::exception&) {
            shown = path.string();
        }
        print("[script] live input refused from " + shown + ": " + refusal);
    }
    // Also stored when it is empty, so a refusal is printed again once the file has been gone or
    // accepted in between.
    s.live_refusal = refusal;
    return -1;
}

std::uint64_t file_size(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

// Continues from live_read and turns each completed line into a step. Progress lives in
// ScriptState, because the file is opened anew each time and a line may arrive in several parts.
void read_live() {
    ScriptState& s = state();
    const int fd = open_live(s.live_path);
    if (fd < 0) return;
    // Taken once, so a writer that keeps appending cannot hold the loop here; later bytes wait for
    // the next look.
    const std::uint64_t size = file_size(fd);
    if (size < s.live_read) {
        // Cut or replaced: lines already taken stay taken unless the file is
        // now shorter than they are; an unfinished line is read again.
        if (size < s.live_offset) s.live_offset = 0;
        // With complete lines up to 100 and bytes read up to 120, a file cut to 110 is read again
        // from 100, and one cut to 50 from the start.
        s.live_read = s.live_offset;
        s.live_tail.clear();
        s.live_dropping = false;
    }
    bool added = false;
    std::string chunk;
    while (s.live_read < size) {
        chunk.resize(std::size_t(std::min<std::uint64_t>(size - s.live_read, live_chunk)));
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), off_t(s.live_read));
        // An error or an early end leaves live_read at the last byte received, and the next look
        // goes on from there.
        if (n <= 0) break;
        chunk.resize(std::size_t(n));
        s.live_read += std::uint64_t(n);
        std::size_t start = 0;
        while (start < chunk.size()) {
            const std::size_t end = chunk.find('\n', start);
            const std::size_t piece_end = end == std::string::npos ? chunk.size() : end;
            if (!s.live_dropping) s.live_tail.append(chunk, start, piece_end - start);
            // Tested as the pieces arrive and not at the line feed, so an endless line cannot fill
            // memory: the tail holds at most one longest line plus one chunk.
            if (s.live_tail.size() > longest_live_line) {
                print("[script] live input line longer than " + std::to_string(longest_live_line) +
                      " bytes dropped");
                s.live_tail.clear();
                s.live_dropping = true;
            }
            if (end == std::string::npos) break;  // an unfinished line waits for its line feed
            // The position just behind this line feed. For a chunk of 10 bytes read up to position
            // 50 with the line feed at index 6, it is 50 - 3 = 47.
            s.live_offset = s.live_read - (chunk.size() - end - 1);
            if (!s.live_dropping) {
                // Frames in the live file count from now: "5: key A" read on frame 200 runs on
                // 205, and "0: key A" still runs in the same tick.
                if (std::optional<Step> step = parse_step(s.live_tail, s.frame)) {
                    s.steps.push_back(std::move(*step));
                    added = true;
                }
            }
            s.live_tail.clear();
            s.live_dropping = false;
            start = end + 1;
        }
    }
    ::close(fd);
    if (added) {
        // The new steps were put at the end whatever their frame. The stable sort brings them into
        // place and keeps the file's order for steps of one frame.
        std::stable_sort(s.steps.begin(), s.steps.end(), [](const Step& a, const Step& b) { return a.frame < b.frame; });
    }
}

}  // namespace

// Splits "120: key Space 10" into frame 120, kind "key" and argument "Space 10". Only the first
// colon separates, so an argument may contain more of them. A missing number counts as 0, and text
// without a colon is no step.
std::optional<Step> parse_step(std::string_view text, std::uint64_t base) {
    const std::string_view t = trim_blanks(text);
    const std::size_t colon = t.find(':');
    if (t.empty() || colon == std::string_view::npos) return std::nullopt;
    Step step;
    step.frame = add_frames(base, leading_number(t.substr(0, colon)));
    const std::string_view rest = trim_blanks(t.substr(colon + 1));
    const std::size_t sp = rest.find(' ');
    step.kind = std::string(rest.substr(0, sp));
    if (sp != std::string_view::npos) step.argument = std::string(trim_blanks(rest.substr(sp + 1)));
    return step;
}

// The pointer is borrowed and may be null: each use checks it, and events then carry window id 0.
// The renderer must stay alive as long as it is set here.
void set_renderer(Renderer* renderer) { state().renderer = renderer; }

void attach() {
    ScriptState& s = state();
    // Further calls do nothing. reset_for_tests leaves this flag alone, so the gamepad and the
    // live path last for the whole run.
    if (s.attached) return;
    s.attached = true;
    bool want_pad = false;
    bool want_scripted = false;

    try {
        s.live_path = environment_path("ZORVIK_INPUT_LIVE");
    } catch (const std::exception&) {
        s.live_path.clear();
        print("[script] ZORVIK_INPUT_LIVE is not a usable path");
    }
    if (!s.live_path.empty()) {
        // What the file already holds is skipped; a file made later is read
        // from its start.
        const int fd = open_live(s.live_path);
        if (fd >= 0) {
            s.live_offset = s.live_read = file_size(fd);
            ::close(fd);
            print("[script] reading live input from " + path_to_utf8(s.live_path));
        }
        // Lines added later may ask for a gamepad or mouse at any time, so both are prepared up
        // front. A script from the environment is known in full and asks just for what its steps
        // use.
        want_pad = true;
        want_scripted = true;
    }

    if (const std::optional<std::string> script = environment_utf8("ZORVIK_INPUT_SCRIPT")) {
        std::string_view rest = *script;
        while (true) {
            const std::size_t end = rest.find(';');
            if (std::optional<Step> step = parse_step(rest.substr(0, end), 0)) {
                want_pad = want_pad || step->kind == "pad" || step->kind == "axis";
                want_scripted = want_scripted || step->kind == "mouse" || step->kind == "click";
                s.steps.push_back(std::move(*step));
            }
            // Steps are separated by ';', which therefore cannot be part of an argument here; the
            // live file, split by lines, has no such limit. Empty pieces, as after a final ';',
            // give no step.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        // The steps may be written in any order, while tick expects them by frame.
        std::stable_sort(s.steps.begin(), s.steps.end(), [](const Step& a, const Step& b) { return a.frame < b.frame; });
        print("[script] " + std::to_string(s.steps.size()) + " steps");
    }

    if (want_pad) {
        SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        // One bit for each control the device offers: 26 bits for the buttons and, below, 6 for
        // the axes.
        desc.button_mask = 0x3FFFFFF;
        desc.axis_mask = 0x3F;
        // The first text to be kept, which reset_for_tests relies on when it spares the front
        // entry.
        desc.name = kept("Quilby input script");
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        // Not fatal: s.pad stays null, gamepad steps are then passed over and the rest of the
        // script still plays.
        if (id == 0) {
            print(std::string("[script] cannot attach a virtual gamepad: ") + SDL_GetError());
        } else {
            s.pad = SDL_OpenJoystick(id);
        }
    }
    if (want_scripted && s.renderer) s.renderer->set_scripted_input(true);
}

// A plain switch for callers to set and ask; tick does not look at it, and reset_for_tests leaves
// it as it is.
void set_layer_ticks(bool on) { state().layer_ticks = on; }

bool layer_ticks() { return state().layer_ticks; }

// Has a fixed order: live lines, releases, then steps. It is meant to run once per frame, since
// each call with work waiting advances the frame count by one.
void tick() {
    ScriptState& s = state();
    if (s.steps.empty() && s.releases.empty() && s.live_path.empty()) return;
    // Counted before anything runs, so the first tick is frame 1 and steps for frames 0 and 1 both
    // run in it.
    ++s.frame;
    if (!s.live_path.empty() && s.frame % live_interval == 0) read_live();
    std::vector<Release> later;
    std::vector<Release> due;
    for (Release& r : s.releases) (r.due <= s.frame ? due : later).push_back(std::move(r));
    s.releases = std::move(later);
    // Releases come before steps so that a key can be let go and pressed again on one frame. The
    // other way round, the old release would end the new press at once.
    for (const Release& r : due) undo(r);
    // Steps whose frame has already passed run too, so none is left blocking the front of the
    // queue.
    while (!s.steps.empty() && s.steps.front().frame <= s.frame) {
        // Moved out and removed before it runs, because a gesture replaces the whole queue through
        // schedule. The steps it adds are for later frames, so this loop does not reach them.
        const Step step = std::move(s.steps.front());
        s.steps.pop_front();
        script_step(step);
    }
}

void reset_for_tests() {
    ScriptState& s = state();
    // Done while the test joysticks are still open and listed, otherwise undo would pass over
    // their buttons and hats.
    for (const Release& r : s.releases) undo(r);
    s.releases.clear();
    for (const auto& [n, j] : s.test_joysticks) {
        const SDL_JoystickID id = SDL_GetJoystickID(j);
        SDL_CloseJoystick(j);
        SDL_DetachVirtualJoystick(id);
    }
    s.test_joysticks.clear();
    s.steps.clear();
    s.frame = 0;
    // The live path is kept, so the next look at the file reads it from the start, including lines
    // that were taken before.
    s.live_offset = 0;
    s.live_read = 0;
    s.live_tail.clear();
    s.live_dropping = false;
    s.live_refusal.clear();
    // The gamepad's name stays with the gamepad.
    if (s.pad && !s.kept_texts.empty()) s.kept_texts.erase(s.kept_texts.begin() + 1, s.kept_texts.end());
    else s.kept_texts.clear();
}

}  // namespace zorvik::ui::script
