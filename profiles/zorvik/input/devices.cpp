/*
 * Keeps the joysticks SDL reports open and maintains the user's gamepad mappings file. One
 * Registry, shared by the functions here, holds the open handles, the ids already announced and
 * the text of the file as last read or written. load_mappings fills that text and hands its lines
 * to SDL; added and removed then follow the devices, and info and snapshot read only joysticks
 * that added has opened. save_mapping and remove_mapping write the file first, then update the
 * held text, then SDL, so a failed write changes neither of the latter two.
 */
#include "profiles/zorvik/input/devices.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/data_directory.h"

namespace zorvik::input::devices {
namespace {

struct Registry {
    // Owned handles: added opens them, and removed closes each one before erasing its entry.
    std::map<std::uint32_t, SDL_Joystick*> joysticks;
    // Kept apart from the handles so that repeated calls of added, which list makes for every
    // device, print a joystick's line once.
    std::set<std::uint32_t> announced;
    // Text of the mappings file as last read or written. Lookups and edits work on it without
    // touching the disk, so it may change only after a write has succeeded.
    std::string file_text;
    // Set when the file exists but could not be read whole: writing it then
    // would drop the lines we never saw.
    bool file_unreadable = false;
    // Lower-case GUID -> SDL's own mapping before the file's line was applied.
    std::map<std::string, std::string> sdl_mappings;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Flushed line by line, so the text shows at once even when stdout is buffered into a pipe or
// file.
void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The cast to unsigned char is needed because tolower is undefined for negative char values. Used
// to compare GUIDs whatever the case of their hexadecimal digits.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Used for messages only, so a path that cannot be converted falls back to its native narrow form
// instead of letting the exception end a load or save.
std::string utf8(const std::filesystem::path& p) {
    try {
        return path_to_utf8(p);
    } catch (const std::exception&) {
        return p.string();
    }
}

// Must run before a line for this GUID is given to SDL, since afterwards SDL would answer with
// that line. The first record is kept, so saving twice does not replace SDL's own mapping with the
// user's earlier one.
void remember_sdl_mapping(std::string_view guid) {
    const std::string key = lower(guid);
    Registry& r = registry();
    if (r.sdl_mappings.count(key)) return;
    char* own = SDL_GetGamepadMappingForGUID(SDL_StringToGUID(key.c_str()));
    // A null answer is recorded as well; otherwise a later call would ask again and could pick up
    // the user's line.
    r.sdl_mappings[key] = own ? own : "";
    if (own) SDL_free(own);
}

// The line as SDL's reader takes it: its platform fields replaced by one
// "platform:" field of this platform, ended by a comma.
std::string for_sdl(std::string_view line, std::string_view platform) {
    // For example "G,Pad,a:b0,platform:Linux," becomes "G,Pad,a:b0," in the loop, and the closing
    // field for the given platform is added at the end.
    std::string out;
    std::size_t field = 0;
    while (true) {
        const std::size_t end = line.find(',');
        std::string_view item = line.substr(0, end);
        std::string_view bare = item;
        while (!bare.empty() && std::isspace(static_cast<unsigned char>(bare.front()))) bare.remove_prefix(1);
        // The first two fields are the GUID and the name and are kept whatever they hold, so a
        // name that begins with "platform:" survives. A blank piece after the last comma is
        // dropped, as it would otherwise leave an empty field in the line.
        if ((field < 2 || bare.substr(0, 9) != "platform:") && !(end == std::string_view::npos && bare.empty())) {
            out += item;
            out += ',';
        }
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 1);
        ++field;
    }
    return out + "platform:" + std::string(platform) + ",";
}

// SDL's count functions return -1 on failure; as 0, that makes the loops in snapshot run no times.
std::int32_t at_least_zero(int n) { return n < 0 ? 0 : n; }

// Whole text or nothing: a missing file is empty; one that exists but cannot
// be read is remembered as such.
bool read_whole(const std::filesystem::path& path, std::string& out) {
    std::error_code ec;
    // Only a definite "does not exist" counts as a missing file. When the check itself fails, the
    // next line reports the file as unreadable, which blocks later writes over it.
    if (!std::filesystem::exists(path, ec) && !ec) return true;
    if (ec || !std::filesystem::is_regular_file(path, ec)) return false;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Tested before out is assigned, so a read that breaks off midway leaves out as it was.
        if (in.bad()) return false;
        out = std::move(text);
        return true;
    } catch (const std::exception&) {
        return false;  // the stream throws on a read error
    }
}

// Returns an error text, empty on success. The new content goes to a temporary file that replaces
// the target only in commit, so a write that fails earlier leaves the old file in place.
std::string write_mappings(const std::string& text) {
    const std::filesystem::path target = mappings_file();
    std::error_code ignored;
    // The error is ignored because a directory that could not be made shows up when the writer
    // opens its file.
    std::filesystem::create_directories(target.parent_path(), ignored);
    vosk::platform::AtomicFileWriter writer(target, ".tmp");
    if (!writer.open() || !writer.write(text) || !writer.finish()) {
        return "cannot write " + utf8(writer.temp_path());
    }
    if (!writer.commit()) return "cannot replace " + utf8(target);
    return {};
}

// Tells save_mapping whether the environment variable has a line for this GUID, which would keep a
// saved mapping from taking effect.
bool config_maps(std::string_view guid) {
    const std::optional<std::string> config = environment_utf8("SDL_GAMECONTROLLERCONFIG");
    if (!config || config->empty()) return false;
    const std::string wanted = lower(guid);
    for (const std::string& line : mapping::lines(*config)) {
        if (lower(mapping::guid_of(line)) == wanted) return true;
    }
    return false;
}

}  // namespace

std::filesystem::path mappings_file() { return install::user_data_directory() / "gamecontrollerdb.txt"; }

void load_mappings() {
    Registry& r = registry();
    const std::filesystem::path path = mappings_file();
    r.file_text.clear();
    std::error_code size_ec;
    // For a missing file this sets size_ec, so the limit is skipped and read_whole turns the
    // absence into empty text.
    const std::uintmax_t size = std::filesystem::file_size(path, size_ec);
    if (!size_ec && size > kMappingsFileLimit) {
        // Treated as unreadable, so a saved mapping never replaces it either.
        r.file_unreadable = true;
        print("[pad] " + utf8(path) + " holds more than " + std::to_string(kMappingsFileLimit >> 20) +
              " MiB; no mapping is taken from it and it is left as it is");
    } else {
        r.file_unreadable = !read_whole(path, r.file_text);
        if (r.file_unreadable) print("[pad] cannot read " + utf8(path) + "; it is left as it is");
    }
    const std::string platform = SDL_GetPlatform();
    // SDL takes exactly the lines that in_file reports: those for this
    // platform and those without one, all in one go from the text read here
    // (never a second read of a file that may have changed). A line without
    // a platform is handed on with this platform added, since SDL's reader
    // skips such lines.
    std::string given;
    std::size_t counted = 0;
    for (const std::string& line : mapping::lines(r.file_text)) {
        const std::string_view p = mapping::platform_of(line);
        if (!p.empty() && p != platform) continue;
        // Tested before the line is taken, so exactly kMostMappings lines can pass and the notice
        // appears only if one more exists. Lines for other platforms were skipped above and do not
        // count.
        if (counted == kMostMappings) {
            print("[pad] only the first " + std::to_string(kMostMappings) + " mappings for " + platform + " in " +
                  utf8(path) + " are taken");
            break;
        }
        // Has to come before SDL is given the batch below, while SDL still holds the mapping that
        // remove_mapping may need to restore.
        remember_sdl_mapping(mapping::guid_of(line));
        given += for_sdl(line, platform) + '\n';
        ++counted;
    }
    if (counted > 0) {
        // The stream reads straight from given, which must stay alive and unchanged until the call
        // below returns. Passing true makes SDL close the stream.
        SDL_IOStream* io = SDL_IOFromConstMem(given.data(), given.size());
        const int added = io ? SDL_AddGamepadMappingsFromIO(io, true) : -1;
        if (added < 0) {
            print("[pad] cannot read " + utf8(path) + ": " + SDL_GetError());
        } else {
            // Reports the lines handed over and not SDL's result, which counts newly added
            // mappings.
            print("[pad] " + std::to_string(counted) + " mapping(s) for " + platform + " from " + utf8(path));
        }
    }
    const std::optional<std::string> config = environment_utf8("SDL_GAMECONTROLLERCONFIG");
    if (config && !config->empty()) {
        // SDL read the variable itself when its gamepad subsystem started and
        // lets it win over anything added later.
        print("[pad] " + std::to_string(mapping::lines(*config).size()) +
              " mapping(s) from SDL_GAMECONTROLLERCONFIG, ahead of any other");
    }
}

// May be called repeatedly for one id: the handle is opened once and the line printed once. After
// a failed open nothing is stored, so the next call tries again.
void added(std::uint32_t id) {
    Registry& r = registry();
    if (!r.joysticks.count(id)) {
        SDL_Joystick* j = SDL_OpenJoystick(id);
        if (!j) {
            print("[pad] cannot open joystick " + std::to_string(id) + ": " + SDL_GetError());
            return;
        }
        r.joysticks[id] = j;
    }
    if (r.announced.count(id)) return;
    r.announced.insert(id);
    // info looks the handle up in the registry, so the joystick has to be stored before this call.
    const std::optional<Info> i = info(id);
    if (!i) return;
    char usb[16];
    // Four hexadecimal digits each, zero-padded: vendor 1 and product 171 give "0001:00ab", nine
    // characters and the terminator.
    std::snprintf(usb, sizeof usb, "%04x:%04x", unsigned(i->vendor), unsigned(i->product));
    std::string line = "[pad] joystick " + std::to_string(id) + ": " + (i->name.empty() ? "(no name)" : i->name) +
                       ", USB " + usb + ", GUID " + i->guid + ", " + std::to_string(i->buttons) + " buttons, " +
                       std::to_string(i->axes) + " axes, " + std::to_string(i->hats) + (i->hats == 1 ? " hat" : " hats");
    if (i->gamepad) {
        line += std::string("; gamepad mapping") + (i->in_file ? " (gamecontrollerdb.txt)" : "") + ": " + i->mapping;
    } else {
        line += "; no gamepad mapping: set it up in the menu, Controls > Controllers";
    }
    print(line);
}

// Pointers obtained from joystick for this id are dangling after this call. Forgetting the
// announcement lets the id be announced anew if it is added again.
void removed(std::uint32_t id) {
    Registry& r = registry();
    const auto it = r.joysticks.find(id);
    if (it != r.joysticks.end()) {
        SDL_CloseJoystick(it->second);
        r.joysticks.erase(it);
    }
    r.announced.erase(id);
}

std::vector<Info> list() {
    std::vector<Info> out;
    int n = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&n);
    if (!ids) return out;
    for (int k = 0; k < n; ++k) {
        // Opens devices whose added event has not been handled yet. One that cannot be opened
        // yields no info and is left out of the list.
        added(ids[k]);
        if (std::optional<Info> i = info(ids[k])) out.push_back(std::move(*i));
    }
    SDL_free(ids);
    return out;
}

// Returns a borrowed handle, or null for an id that is not open; the registry keeps ownership.
SDL_Joystick* joystick(std::uint32_t id) {
    const auto& js = registry().joysticks;
    const auto it = js.find(id);
    return it == js.end() ? nullptr : it->second;
}

std::optional<Info> info(std::uint32_t id) {
    SDL_Joystick* j = joystick(id);
    if (!j) return std::nullopt;
    Info i;
    i.id = id;
    const char* name = SDL_GetJoystickName(j);
    i.name = name ? name : "";
    i.vendor = SDL_GetJoystickVendor(j);
    i.product = SDL_GetJoystickProduct(j);
    // Room for 32 hexadecimal digits and the terminator.
    char guid[33] = {};
    SDL_GUIDToString(SDL_GetJoystickGUID(j), guid, sizeof guid);
    i.guid = guid;
    i.gamepad = SDL_IsGamepad(id);
    if (i.gamepad) {
        if (char* m = SDL_GetGamepadMappingForID(id)) {
            i.mapping = m;
            SDL_free(m);
        }
    }
    // Looks in the held text, not on the disk. That text is empty while the file counts as
    // unreadable, or before load_mappings has run.
    i.in_file = mapping::find_line(registry().file_text, i.guid, SDL_GetPlatform()).has_value();
    i.buttons = at_least_zero(SDL_GetNumJoystickButtons(j));
    i.axes = at_least_zero(SDL_GetNumJoystickAxes(j));
    i.hats = at_least_zero(SDL_GetNumJoystickHats(j));
    return i;
}

// Positions in the vectors are SDL's own button, hat and axis indices. An id that is not open
// gives empty vectors.
mapping::Snapshot snapshot(std::uint32_t id) {
    mapping::Snapshot s;
    SDL_Joystick* j = joystick(id);
    if (!j) return s;
    const int buttons = at_least_zero(SDL_GetNumJoystickButtons(j));
    const int hats = at_least_zero(SDL_GetNumJoystickHats(j));
    const int axes = at_least_zero(SDL_GetNumJoystickAxes(j));
    for (int k = 0; k < buttons; ++k) s.buttons.push_back(SDL_GetJoystickButton(j, k));
    for (int k = 0; k < hats; ++k) s.hats.push_back(SDL_GetJoystickHat(j, k));
    for (int k = 0; k < axes; ++k) s.axes.push_back(SDL_GetJoystickAxis(j, k));
    return s;
}

// For example 10 buttons with 2 axes and no hat qualifies, while 3 buttons do not, whatever else
// the device has.
bool unmapped_gamepad(const Info& i) { return !i.gamepad && i.buttons >= 4 && (i.hats >= 1 || i.axes >= 2); }

std::string save_mapping(std::uint32_t id, const mapping::Elements& elements) {
    const std::optional<Info> i = info(id);
    if (!i) return "The controller is no longer connected.";
    if (mapping::count(elements) == 0) return "Nothing was recorded.";
    Registry& r = registry();
    // The held text lacks the file's real lines in this state, so writing it would lose them.
    if (r.file_unreadable) return "Not saved: cannot read " + utf8(mappings_file()) + ".";
    const std::string line = mapping::build(i->guid, i->name, elements, SDL_GetPlatform());
    remember_sdl_mapping(i->guid);
    // Edited as a copy; the registry takes it over only once the write has succeeded.
    std::string text = mapping::with_line(r.file_text, line);
    const std::string error = write_mappings(text);
    if (!error.empty()) return "Not saved: " + error + ".";
    r.file_text = std::move(text);
    print("[pad] mapping saved for " + i->name + ": " + line);
    // The file is already written here, so a refusal by SDL is reported as a partial success and
    // the line stays in the file.
    if (SDL_AddGamepadMapping(line.c_str()) < 0) return std::string("Saved, but SDL refused it: ") + SDL_GetError();
    if (config_maps(i->guid)) {
        return "Saved, but SDL_GAMECONTROLLERCONFIG maps this controller too, and it wins while it is set.";
    }
    return {};
}

std::string remove_mapping(std::uint32_t id) {
    const std::optional<Info> i = info(id);
    if (!i) return "The controller is no longer connected.";
    Registry& r = registry();
    if (r.file_unreadable) return "Not removed: cannot read " + utf8(mappings_file()) + ".";
    bool any = false;
    std::string text = mapping::without(r.file_text, i->guid, SDL_GetPlatform(), &any);
    // Returns before the write, so a file without a matching line is not rewritten.
    if (!any) return "The mappings file has no line for this controller.";
    const std::string error = write_mappings(text);
    if (!error.empty()) return "Not removed: " + error + ".";
    r.file_text = std::move(text);
    // The record comes from load_mappings or an earlier save. Where there is none, or SDL had no
    // mapping at the time, own stays empty and there is nothing to go back to.
    const auto own_it = r.sdl_mappings.find(lower(i->guid));
    const std::string own = own_it == r.sdl_mappings.end() ? std::string() : own_it->second;
    print("[pad] mapping removed for " + i->name + (own.empty() ? "; in use until the next start" : "; back to SDL's own"));
    if (!own.empty()) {
        // Adding a mapping for a GUID that SDL already knows replaces the one in use, which is how
        // the user's layout is undone without a restart.
        SDL_AddGamepadMapping(own.c_str());
        return {};
    }
    return "Removed from the file. The layout stays in use until Project Vosk starts again.";
}

}  // namespace zorvik::input::devices
