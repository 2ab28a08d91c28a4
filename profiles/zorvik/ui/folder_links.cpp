/*
 * Turns a folder path into a percent-encoded file URL and hands it to SDL to open, reporting
 * conversion and opening failures in the log.
 */
#include "profiles/zorvik/ui/folder_links.h"

#include <SDL3/SDL.h>

#include <iostream>

#include "platform/text_helpers.h"

namespace zorvik::ui {

std::string file_url(const std::filesystem::path& folder) {
    // An error text or a relative name must never reach the opener as a URL.
    const std::string text = path_to_utf8(std::filesystem::absolute(folder));
    static const char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Unsigned, so that the shift below yields 0 to 15 for bytes above 127 too.
    for (const unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // High half first: a space, 0x20, becomes "%20".
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

bool open_folder(const std::filesystem::path& folder, const std::string& shown) {
    std::string url;
    // Making the path absolute or converting it can throw; callers get false instead.
    try {
        url = file_url(folder);
    } catch (const std::exception& e) {
        std::cout << "[menu] cannot open " << shown << ": " << e.what() << "\n" << std::flush;
        return false;
    }
    if (SDL_OpenURL(url.c_str())) return true;
    std::cout << "[menu] cannot open " << shown << ": " << SDL_GetError() << "\n" << std::flush;
    return false;
}

}  // namespace zorvik::ui
