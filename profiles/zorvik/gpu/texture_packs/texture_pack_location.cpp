/*
 * Decides which folder a game's texture pack comes from, finds the pack inside a folder the user
 * chose, and checks or sums up what it holds. A check first finds the pack root, then compares its
 * name and [games] list with the disc id, then has the pack inspected, and only then walks its
 * files to count them and look for missing images. File system errors are taken as error codes and
 * become empty results or messages. Names are compared without regard to ASCII letter case
 * throughout, because packs are often made on systems that ignore it.
 */
#include "profiles/zorvik/gpu/texture_packs/texture_pack_location.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

#include "platform/environment.h"
#include "platform/file_copy.h"
#include "platform/text_encoding.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_ini.h"

namespace zorvik::gpu {
namespace fs = std::filesystem;
namespace {

// A folder that may not be read is passed over like an empty one, instead of ending the listing
// with an error.
constexpr fs::directory_options listing_options = fs::directory_options::skip_permission_denied;

std::string file_name_text(const fs::path& path) { return path.filename().native(); }

// Direct subfolders of `folder` that hold a textures.ini, sorted by path.
std::vector<fs::path> subfolders_with_ini(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, listing_options, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from the listing's own error code, so one entry that cannot be examined does
        // not stop the loop.
        std::error_code entry_ec;
        if (!it->is_directory(entry_ec)) continue;
        if (fs::is_regular_file(it->path() / "textures.ini", entry_ec)) found.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the search settle on the same pack each time
    // when several would do.
    std::sort(found.begin(), found.end());
    return found;
}

// Goes by the name alone and looks only at direct entries; the answer just adds a hint to a
// message.
bool has_zip_entry(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, listing_options, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string extension = it->path().extension().native();
        // A stream name after ':' is not part of the extension.
        if (const std::size_t colon = extension.find(':'); colon != std::string::npos) extension.resize(colon);
        if (ascii_lower(extension) == ".zip") return true;
    }
    return false;
}

bool same_text_ignoring_case(const std::string& a, const std::string& b) { return ascii_lower(a) == ascii_lower(b); }

}  // namespace

// The environment comes first, then the setting, then the default folder. Whether the chosen
// folder exists is not checked here.
TexturePackLocation texture_pack_location(const fs::path& textures_root, const std::string& disc_id,
                                          const std::string& setting) {
    TexturePackLocation location;
    if (const auto raw = vosk::platform::environment_variable("ZORVIK_TEXTURE_PACK")) {
        const std::string value = vosk::platform::sanitize_utf8(*raw);
        // A switch value is no folder name: the variable only names folders.
        static const std::set<std::string> switch_words = {"0", "1", "on", "off", "yes", "no", "true", "false"};
        // An empty value or a switch word falls through to the setting, so "ON" does not become a
        // folder named ON.
        if (!value.empty() && !switch_words.contains(ascii_lower(value))) {
            location.folder = fs::path(value);
            location.source = TexturePackLocation::Source::environment;
            return location;
        }
    }
    if (!setting.empty()) {
        location.folder = fs::path(setting);
        location.source = TexturePackLocation::Source::setting;
        return location;
    }
    location.folder = textures_root / disc_id;
    location.source = TexturePackLocation::Source::default_folder;
    return location;
}

// An exact spelling wins at once; otherwise the first folder in listing order that differs only in
// letter case is taken. An empty `folder` gives an empty result, so calls can be nested without a
// check between them.
fs::path find_child_folder(const fs::path& folder, const std::string& name) {
    if (folder.empty()) return {};
    const std::string wanted = ascii_lower(name);
    fs::path first;
    std::error_code ec;
    fs::directory_iterator it(folder, listing_options, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry_name = file_name_text(it->path());
        if (ascii_lower(entry_name) != wanted) continue;
        std::error_code entry_ec;
        if (!it->is_directory(entry_ec)) continue;
        if (entry_name == name) return it->path();
        if (first.empty()) first = it->path();
    }
    return first;
}

bool has_texture_pack_file(const fs::path& folder) {
    // Joined to an empty path, the file names would be looked up in the current directory.
    if (folder.empty()) return false;
    std::error_code ec;
    return fs::is_regular_file(folder / "textures.ini", ec) || fs::is_regular_file(folder / "textures.zip", ec);
}

bool games_include(const std::vector<std::string>& games, const std::string& disc_id) {
    return std::any_of(games.begin(), games.end(),
                       [&](const std::string& game) { return same_text_ignoring_case(game, disc_id); });
}

// Four letters, then five digits, as in "ABCD12345".
bool looks_like_disc_id(const std::string& text) {
    if (text.size() != 9) return false;
    for (std::size_t i = 0; i < 9; ++i) {
        // The ctype functions are undefined for negative values, which a plain char can hold for
        // bytes above 127.
        const auto c = static_cast<unsigned char>(text[i]);
        if (i < 4 ? std::isalpha(c) == 0 : std::isdigit(c) == 0) return false;
    }
    return true;
}

// Tries the folder itself, then subfolders named for the disc id, then subfolders whose
// textures.ini lists it. `found_how` is written only on success, and `pack_id` only when the match
// came from a list and the folder's name has the form of a disc id.
fs::path find_texture_pack_root(const fs::path& folder, const std::string& disc_id, std::string& found_how,
                                std::string& pack_id) {
    if (has_texture_pack_file(folder)) {
        std::error_code ec;
        // A zip alone is named as what it is; the inspection then says it
        // must be unpacked.
        found_how = fs::is_regular_file(folder / "textures.ini", ec) ? "The folder holds textures.ini."
                                                                     : "The folder holds textures.zip.";
        return folder;
    }
    const fs::path textures = find_child_folder(folder, "textures");
    // If the first step finds nothing, the second gets an empty path and the place drops out
    // below.
    const fs::path psp_textures = find_child_folder(find_child_folder(folder, "PSP"), "TEXTURES");
    const struct {
        fs::path candidate;
        const char* how;
    } places[] = {
        {find_child_folder(textures, disc_id), "Found in its textures folder."},
        {find_child_folder(folder, disc_id), "Found in the folder."},
        {find_child_folder(psp_textures, disc_id), "Found in PPSSPP's PSP/TEXTURES folder."},
    };
    // The order of the table is the order of preference; a candidate that was not found is an
    // empty path and fails the test.
    for (const auto& place : places) {
        if (has_texture_pack_file(place.candidate)) {
            found_how = place.how;
            return place.candidate;
        }
    }
    for (const fs::path& parent : {folder, textures, psp_textures}) {
        if (parent.empty()) continue;
        // A subfolder with only textures.zip is not considered here, since the match needs the
        // list in a readable textures.ini.
        for (const fs::path& sub : subfolders_with_ini(parent)) {
            if (!games_include(texture_pack_games(sub / "textures.ini"), disc_id)) continue;
            const std::string name = texture_pack_path_text(sub.filename());
            found_how = "Found as " + name + ", whose textures.ini lists " + disc_id + ".";
            // The pack was made under another id than the one asked for, so that id is handed
            // back.
            if (looks_like_disc_id(name)) pack_id = name;
            return sub;
        }
    }
    return {};
}

std::string describe_texture_pack_error(const std::string& error) {
    // Depends on the wording of the error: a text containing "zipped" is replaced whole, so
    // rewording it at its source changes the message shown.
    if (error.find("zipped") != std::string::npos) {
        return "The pack is zipped (textures.zip). Unpack it first, then choose the unpacked folder.";
    }
    return "textures.ini cannot be used: " + error;
}

bool is_skipped_pack_entry(const std::string& name) {
    // Dot names cover hidden files and folders; for a folder, list_texture_pack_files leaves out
    // everything below it too.
    if (name.empty() || name[0] == '.') return true;
    const std::string lower = ascii_lower(name);
    return lower == "thumbs.db" || lower == "desktop.ini";
}

bool is_texture_image(const fs::path& path) {
    const std::string extension = ascii_lower(path.extension().native());
    return extension == ".png" || extension == ".dds" || extension == ".ktx2" || extension == ".zim" ||
           extension == ".jpg" || extension == ".jpeg";
}

// Returns what was found, sorted, even when the walk breaks off; a non-empty `error` then marks
// the list as incomplete.
std::vector<TexturePackFile> list_texture_pack_files(const fs::path& folder, std::string& error) {
    std::vector<TexturePackFile> files;
    error.clear();
    std::error_code ec;
    // Both the base and each entry are resolved before they are compared, so a link or ".." in the
    // chosen path does not spoil the relative names.
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) {
        error = "cannot read " + texture_pack_path_text(folder) + ": " + ec.message();
        return files;
    }
    fs::recursive_directory_iterator it(folder, listing_options, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code entry_ec;
        if (is_skipped_pack_entry(file_name_text(entry.path()))) {
            // Without this the walk would still go down into the skipped folder.
            if (entry.is_directory(entry_ec)) it.disable_recursion_pending();
            continue;
        }
        // Links are never pack content: a copy must not reach through one.
        if (entry.is_symlink(entry_ec) || entry_ec) continue;
        if (!entry.is_regular_file(entry_ec)) continue;
        TexturePackFile file;
        file.source = entry.path();
        const fs::path canonical = fs::weakly_canonical(entry.path(), entry_ec);
        // When the path cannot be resolved, `relative` stays empty and the test below drops the
        // entry.
        if (!entry_ec && !base.empty()) file.relative = canonical.lexically_relative(base).native();
        std::replace(file.relative.begin(), file.relative.end(), '\\', '/');
        if (file.relative.empty() || file.relative == ".." || file.relative.starts_with("../")) continue;
        const std::uintmax_t size = entry.file_size(entry_ec);
        // All bits set marks an unknown size; code that adds up sizes must leave this value out,
        // as check_texture_pack and summarize_texture_pack do.
        file.size = entry_ec ? ~u64{0} : static_cast<u64>(size);
        files.push_back(std::move(file));
    }
    if (ec) error = "cannot read " + texture_pack_path_text(folder) + ": " + ec.message();
    std::sort(files.begin(), files.end(),
              [](const TexturePackFile& a, const TexturePackFile& b) { return a.relative < b.relative; });
    return files;
}

// Each refusal sets `message` and returns at once, so the fields of later steps keep their
// defaults.
TexturePackCheck check_texture_pack(const fs::path& folder, const std::string& disc_id) {
    TexturePackCheck check;
    check.folder = folder;
    check.root = find_texture_pack_root(folder, disc_id, check.found_how, check.pack_id);
    if (check.root.empty()) {
        check.message = "No texture pack for " + disc_id +
                        " was found here. Choose the folder that holds textures.ini, or one that holds it in "
                        "textures/" +
                        disc_id + ", " + disc_id + " or PSP/TEXTURES/" + disc_id + ".";
        if (has_zip_entry(folder)) check.message += " A .zip file is not read: unpack it first.";
        return check;
    }

    const std::string name = texture_pack_path_text(check.root.filename());
    // The list comes back empty both when the file names no games and when it cannot be opened.
    const std::vector<std::string> games = texture_pack_games(check.root / "textures.ini");
    const bool named_for_game = same_text_ignoring_case(name, disc_id);
    // A matching name or list is enough. Failing both, a folder named like another disc id is
    // refused, and so is one whose list names only other games. A folder such as "my_pack" without
    // a list goes on, as nothing speaks against it.
    if (named_for_game || games_include(games, disc_id)) {
        if (!named_for_game && looks_like_disc_id(name)) check.pack_id = name;
    } else if (looks_like_disc_id(name)) {
        check.message = "This pack is for " + name + ", and its textures.ini does not list " + disc_id +
                        " under [games], so its textures would not match this release.";
        return check;
    } else if (!games.empty()) {
        check.message = "This pack's textures.ini lists other games under [games] (" + games.front() +
                        (games.size() > 1 ? ", \xE2\x80\xA6" : "") + ") but not " + disc_id + ".";
        return check;
    }

    TexturePackInfo info;
    std::string error;
    if (!TexturePack::inspect(check.root, disc_id, info, error)) {
        check.message = describe_texture_pack_error(error);
        return check;
    }
    check.hash = info.options.hash;
    check.ignore_address = info.options.ignore_address;
    check.textures = info.entries;

    const std::vector<TexturePackFile> files = list_texture_pack_files(check.root, error);
    if (!error.empty()) {
        check.message = "The folder cannot be read completely: " + error;
        // The count from the inspection is taken back, so a pack that could not be read in full
        // reports no textures.
        check.textures = 0;
        return check;
    }
    std::unordered_set<std::string> present;
    for (const TexturePackFile& file : files) {
        ++check.files;
        if (file.size != ~u64{0}) check.bytes += file.size;
        if (is_texture_image(file.source)) ++check.images;
        // Stored in lower case with '/' between folders, so "Faces/A.PNG" on disk satisfies
        // "faces/a.png" in the pack.
        present.insert(ascii_lower(file.relative));
    }
    for (const std::string& image : info.images) {
        if (present.contains(ascii_lower(image))) continue;
        // All missing images are counted, but at most three are kept by name.
        ++check.missing;
        if (check.missing_examples.size() < 3) check.missing_examples.push_back(image);
    }
    return check;
}

// A missing folder gives the default summary with `exists` unset. Files are counted before the
// inspection, so a pack whose textures.ini fails still shows its file count and size next to the
// error.
InstalledTexturePack summarize_texture_pack(const fs::path& folder, const std::string& disc_id) {
    InstalledTexturePack summary;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return summary;
    summary.exists = true;
    std::string error;
    for (const TexturePackFile& file : list_texture_pack_files(folder, error)) {
        ++summary.files;
        if (file.size != ~u64{0}) summary.bytes += file.size;
    }
    TexturePackInfo info;
    if (TexturePack::inspect(folder, disc_id, info, error)) {
        summary.textures = info.entries;
    } else {
        summary.error = error;
    }
    return summary;
}

std::optional<u64> texture_pack_free_space(const fs::path& folder) {
    const std::optional<std::uint64_t> free = vosk::platform::free_space(folder);
    // No value means the free space is unknown, which callers must keep apart from 0 bytes free.
    if (!free) return std::nullopt;
    return static_cast<u64>(*free);
}

}  // namespace zorvik::gpu
