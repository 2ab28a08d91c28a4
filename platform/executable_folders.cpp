/*
 * Works out the folders for fonts and overlays from the executable's location. The font folder can
 * be redirected through one process-wide path, while overlays always stay beside the executable.
 * An unknown executable path travels through as an empty path, so callers test for empty.
 */
#include "platform/executable_folders.h"

#include <algorithm>
#include <system_error>

#include "platform/process.h"

namespace zorvik {
namespace {

std::filesystem::path& resource_directory() {
    static std::filesystem::path directory;
    return directory;
}

}  // namespace

std::filesystem::path executable_path() { return vosk::platform::executable_path(); }

std::filesystem::path executable_directory() {
    const std::filesystem::path path = executable_path();
    if (path.empty()) return {};
    return path.parent_path();
}

// An empty path brings back the lookup beside the executable.
void set_bundled_resource_directory(const std::filesystem::path& path) { resource_directory() = path; }

std::filesystem::path bundled_font_directory() {
    if (!resource_directory().empty()) return resource_directory() / "fonts";
    const std::filesystem::path folder = executable_directory();
    if (folder.empty()) return {};
    return folder / "fonts";
}

std::vector<std::filesystem::path> bundled_fonts() {
    std::vector<std::filesystem::path> fonts;
    const std::filesystem::path folder = bundled_font_directory();
    if (folder.empty()) return fonts;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return fonts;
    // Stepping uses the throwing increment: a folder that fails half-way is a
    // real fault, unlike one that is simply absent.
    for (; it != std::filesystem::directory_iterator(); ++it) {
        const std::filesystem::path& entry = it->path();
        const std::filesystem::path extension = entry.extension();
        // The comparison is case-sensitive: "a.ttf" is taken and "a.TTF" is not.
        if (extension == ".otf" || extension == ".ttf" || extension == ".ttc") fonts.push_back(entry);
    }
    // Directory iteration has no defined order, so sorting keeps the result the same from run to
    // run.
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

std::filesystem::path bundled_overlay_directory() {
    const std::filesystem::path folder = executable_directory();
    if (folder.empty()) return {};
    return folder / "overlays";
}

}  // namespace zorvik
