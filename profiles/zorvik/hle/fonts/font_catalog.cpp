/*
 * Builds a sorted list of usable font faces once per process. start_catalog works out the folders
 * and hands them to a detached thread, which scans them and publishes the result into the shared
 * FontCatalog under its mutex; catalog copies it out from there. One set of names runs through the
 * whole scan, so the first folder to offer a name keeps it.
 */
#include "profiles/zorvik/hle/fonts/font_catalog.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "platform/mapped_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/hle/fonts/font_face.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"

namespace zorvik::fonts {

namespace {

// The face count comes from the file itself, so this bounds the work a damaged header can cause.
constexpr int max_faces_per_file = 64;
// Counts entries of every type, not just fonts; a recursive walk shares one count across its
// subfolders.
constexpr int max_entries_per_folder = 20000;

constexpr std::uint32_t japanese_check[] = {0x3042, 0x3044, 0x3046, 0x30A2, 0x30A4, 0x30A6,
                                            0x30FC, 0x3001, 0x3002, 0x3010, 0x3011, 0x88C5,
                                            0x5099, 0x5263, 0x7ADC, 0x9F8D, 0x7D20, 0x6750};

// Lives for the whole process: the detached scan thread may still be
// publishing while the program exits.
struct FontCatalog {
    // Guards the fields below; the scan thread writes entries and done while other threads may
    // read them.
    std::mutex mutex;
    std::vector<FontChoice> entries;
    bool started = false;
    bool done = false;
    int scans = 0;
};

FontCatalog& font_catalog() {
    static FontCatalog* const c = new FontCatalog;
    return *c;
}

// Glyph index 0 means the face lacks the code. Both ends of the range are included.
bool has_all(const stbtt_fontinfo& info, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t code = first; code <= last; ++code) {
        if (stbtt_FindGlyphIndex(&info, static_cast<int>(code)) == 0) return false;
    }
    return true;
}

// The comparison ignores case, so "A.TTF" passes. The lambda takes unsigned char because tolower
// is undefined for negative values.
bool is_font_file(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return extension == ".ttf" || extension == ".otf" || extension == ".ttc" || extension == ".otc";
}

// A file whose path has no UTF-8 form is skipped, because the path text becomes part of the face's
// setting value.
void scan_file(const std::filesystem::path& file, bool user, std::set<std::string>& taken,
               std::vector<FontChoice>& out) {
    std::string text;
    try {
        text = path_to_utf8(file);
    } catch (const std::system_error&) {
        return;
    }
    vosk::platform::MappedFile mapped;
    if (!mapped.open(file)) return;
    for (FontChoice& choice : faces_in_font_data(mapped.data(), mapped.size(), text, user)) {
        // insert copies the name before the choice is moved, and its result tells whether the name
        // is new.
        if (taken.insert(choice.name).second) out.push_back(std::move(choice));
    }
}

template <typename Iterator>
void scan_entries(Iterator it, bool user, std::set<std::string>& taken, std::vector<FontChoice>& out) {
    std::error_code error;
    int visited = 0;
    // A default-constructed iterator is the end. The error_code form of increment is used because
    // an exception leaving the detached thread would end the process.
    for (const Iterator end; it != end && visited < max_entries_per_folder; it.increment(error)) {
        if (error) break;
        ++visited;
        std::error_code status_error;
        if (it->is_regular_file(status_error) && !status_error && is_font_file(it->path())) {
            scan_file(it->path(), user, taken, out);
        }
    }
}

void scan_folder(const CatalogFolder& folder, std::set<std::string>& taken, std::vector<FontChoice>& out) {
    std::error_code error;
    // A missing or unreadable folder adds no faces and does not stop the scan of the others.
    if (folder.path.empty() || !std::filesystem::is_directory(folder.path, error)) return;
    constexpr auto options = std::filesystem::directory_options::skip_permission_denied;
    if (folder.recursive) {
        std::filesystem::recursive_directory_iterator it(folder.path, options, error);
        if (!error) scan_entries(std::move(it), folder.user, taken, out);
    } else {
        std::filesystem::directory_iterator it(folder.path, options, error);
        if (!error) scan_entries(std::move(it), folder.user, taken, out);
    }
}

void run_scan(std::vector<CatalogFolder> folders) {
    // The slow work runs before the lock is taken, so catalog() does not wait for the scan.
    // Entries and done then change together, and a reader that sees done also gets the full list.
    std::vector<FontChoice> entries = scan_font_folders(folders);
    FontCatalog& c = font_catalog();
    std::lock_guard lock(c.mutex);
    c.entries = std::move(entries);
    c.done = true;
}

}  // namespace

std::vector<FontChoice> faces_in_font_data(const std::uint8_t* data, std::uint64_t size, const std::string& path_text,
                                           bool user) {
    std::vector<FontChoice> faces;
    const int count = std::min(font_count(data, size), max_faces_per_file);
    for (int face = 0; face < count; ++face) {
        stbtt_fontinfo info{};
        // init_face must succeed before info is used for lookups. The range is printable ASCII
        // without the space.
        if (!init_face(info, data, size, face) || !has_all(info, 0x21, 0x7E)) continue;
        std::string name = face_name(info, size);
        // Names tell faces apart in the catalog, so a face without one cannot be listed.
        if (name.empty() || name.front() == '.' || name == "LastResort") continue;
        if (!user && (name.find("Italic") != std::string::npos || name.find("Oblique") != std::string::npos)) continue;
        FontChoice choice;
        // Face 2 of "a.ttc" gets the value "a.ttc#2"; face 0 gets plain "a.ttc".
        choice.value = face > 0 ? path_text + "#" + std::to_string(face) : path_text;
        choice.name = std::move(name);
        choice.path = path_text;
        choice.face = face;
        // The codes are not contiguous, so each is tested as a range of one.
        choice.japanese = std::all_of(std::begin(japanese_check), std::end(japanese_check),
                                      [&](std::uint32_t code) { return has_all(info, code, code); });
        choice.user = user;
        faces.push_back(std::move(choice));
    }
    return faces;
}

std::vector<FontChoice> scan_font_folders(const std::vector<CatalogFolder>& folders) {
    std::vector<FontChoice> entries;
    std::set<std::string> taken;
    for (const CatalogFolder& folder : folders) {
        scan_folder(folder, taken, entries);
    }
    // A user face without Japanese glyphs still sorts ahead of a system face with them. Names
    // compare by byte value, so "Z" comes before "a". The sort does not affect which duplicate was
    // kept; folder order settled that.
    std::stable_sort(entries.begin(), entries.end(), [](const FontChoice& a, const FontChoice& b) {
        if (a.user != b.user) return a.user;
        if (a.japanese != b.japanese) return a.japanese;
        return a.name < b.name;
    });
    return entries;
}

std::vector<std::string> system_font_folder_texts() {
#ifdef _WIN32
    return {"%WINDIR%/Fonts", "%LOCALAPPDATA%/Microsoft/Windows/Fonts"};
#else
    return {"~/.local/share/fonts", "/usr/share/fonts"};
#endif
}

// With WINDIR set to C:\Windows, "%WINDIR%/Fonts" gives "C:\Windows/Fonts". Values are appended to
// out while the search goes on in rest, so a "%" inside a value is never looked at. A "~" counts
// only as the first character.
std::string expand_folder_text(const std::string& text) {
    std::string rest = text;
    std::string out;
    if (!rest.empty() && rest.front() == '~') {
        const std::optional<std::string> home = environment_utf8("HOME");
        if (!home) return {};
        out = *home;
        rest.erase(0, 1);
    }
    while (true) {
        const std::size_t open = rest.find('%');
        if (open == std::string::npos) break;
        const std::size_t close = rest.find('%', open + 1);
        if (close == std::string::npos) return {};
        const std::optional<std::string> value = environment_utf8(rest.substr(open + 1, close - open - 1).c_str());
        if (!value) return {};
        out += rest.substr(0, open);
        out += *value;
        rest.erase(0, close + 1);
    }
    return out + rest;
}

std::string user_font_folder() {
    const FontProbes& probes = font_probes();
    if (probes.user_data_directory == nullptr) return {};
    // Any failure here means there is no user folder; it does not reach start_catalog.
    try {
        return path_to_utf8(probes.user_data_directory() / "fonts");
    } catch (...) {
        return {};
    }
}

void start_catalog() {
    FontCatalog& c = font_catalog();
    {
        std::lock_guard lock(c.mutex);
        if (c.started) return;
        // Set under the lock before the folders are worked out, so a second caller arriving
        // meanwhile returns instead of starting another scan.
        c.started = true;
        ++c.scans;
    }
    // The folders are worked out here, on the emulation thread, so the scan
    // reads neither the settings nor the environment.
    std::vector<CatalogFolder> folders;
    const std::string user = user_font_folder();
    if (!user.empty()) {
        try {
            // Pushed first, so a user's face wins over a system face of the same name.
            folders.push_back({path_from_utf8(user), true, false});
        } catch (const std::system_error&) {
        }
    }
    for (const std::string& text : system_font_folder_texts()) {
        const std::string expanded = expand_folder_text(text);
        if (expanded.empty()) continue;
        try {
#ifdef _WIN32
            folders.push_back({path_from_utf8(expanded), false, false});
#else
            folders.push_back({path_from_utf8(expanded), false, true});
#endif
        } catch (const std::system_error&) {
        }
    }
    // The thread owns its moved copy of the folders and needs nothing from this stack frame.
    std::thread(run_scan, std::move(folders)).detach();
}

std::vector<FontChoice> catalog(bool& done) {
    FontCatalog& c = font_catalog();
    std::lock_guard lock(c.mutex);
    done = c.done;
    return c.entries;
}

int catalog_scans_started() {
    FontCatalog& c = font_catalog();
    std::lock_guard lock(c.mutex);
    return c.scans;
}

}  // namespace zorvik::fonts
