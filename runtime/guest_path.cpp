// The game root and the translation of guest paths into it (members of Runtime).

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "runtime/error.h"
#include "runtime/runtime.h"

namespace kestle {
namespace {

// A drive such as "C:" or "C:name". Linux paths have no root names, so the
// drive forms that would leave the root on the original platform are refused
// by their spelling.
bool is_drive_element(const std::string& element) {
    if (element.size() < 2 || element[1] != ':') {
        return false;
    }
    const char c = element[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Component-wise, so a root /game does not count /gamex as inside.
bool inside(const std::filesystem::path& candidate, const std::filesystem::path& root) {
    auto c = candidate.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (r->empty()) {
            continue;  // a trailing separator of the root
        }
        if (c == candidate.end() || *c != *r) {
            return false;
        }
    }
    return true;
}

}  // namespace

void Runtime::set_game_root(std::filesystem::path root) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(root, error);
    if (error) {
        throw std::filesystem::filesystem_error("weakly_canonical", root, error);
    }
    game_root_ = std::move(canonical);
}

std::filesystem::path Runtime::translate_path(const std::string& guest_path) const {
    // The host ends a name at its first zero byte: "..\0x" would become "..".
    if (guest_path.find('\0') != std::string::npos) {
        throw Error("Rejected PSP path traversal: " + guest_path);
    }
    std::string text = guest_path;
    if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        text.erase(0, colon + 1);  // the device, such as disc0: or ms0:
    }
    const std::size_t first = text.find_first_not_of("/\\");
    text.erase(0, first == std::string::npos ? text.size() : first);
    std::replace(text.begin(), text.end(), '\\', '/');

    // Only plain names may remain, so the result can never leave the game root.
    std::filesystem::path relative;
    for (const std::filesystem::path& element : std::filesystem::path(text)) {
        const std::string name = element.string();
        if (name == ".." || element.has_root_name() || element.has_root_directory() ||
            is_drive_element(name)) {
            throw Error("Rejected PSP path traversal: " + guest_path);
        }
        if (name == ".") {
            continue;
        }
        relative /= element;
    }
    if (relative.empty()) {
        return game_root_;
    }
    // Plain names can still meet a symbolic link inside the game folder that
    // points elsewhere; the resolved path must stay below the root.
    const std::filesystem::path result = game_root_ / relative;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(result, error);
    if (error || !inside(resolved, game_root_)) {
        throw Error("Rejected PSP path traversal: " + guest_path);
    }
    return result;
}

}  // namespace kestle
