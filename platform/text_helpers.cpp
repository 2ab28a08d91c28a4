#include "platform/text_helpers.h"

#include <system_error>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/text_encoding.h"

namespace zorvik {
namespace {

// File names are UTF-8 bytes here, so the strict conversions only validate:
// a name that is not valid UTF-8 could not be shown or typed back faithfully.
void require_utf8(std::string_view text, const char* what) {
    if (!vosk::platform::is_valid_utf8(text)) {
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), what);
    }
}

void append_escape(std::string& out, const char* prefix, unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += prefix;
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        std::size_t length = 0;
        if (!vosk::platform::decode_utf8(text, at, code, length)) {
            // Every byte of a broken sequence is shown, so none is lost.
            append_escape(out, "\\x", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (code < 0x20 || code == 0x7F) {
            append_escape(out, "\\x", static_cast<unsigned>(code));
        } else if (code >= 0x80 && code < 0xA0) {
            append_escape(out, "\\u00", static_cast<unsigned>(code));
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string printable_path(const std::filesystem::path& path) { return printable(path.native()); }

std::filesystem::path path_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > 0x7FFFFFFFu) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "path_from_utf8");
    }
    require_utf8(text, "path_from_utf8");
    return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::string& text = path.native();
    require_utf8(text, "path_to_utf8");
    return text;
}

std::string path_to_shown_utf8(const std::filesystem::path& path) {
    return vosk::platform::sanitize_utf8(path.native());
}

std::string narrow(std::wstring_view text) { return vosk::platform::wide_to_utf8(text); }

std::wstring widen(std::string_view text) { return vosk::platform::utf8_to_wide(text); }

std::optional<std::string> environment_utf8(const char* name) {
    // An unconvertible name becomes the empty name, which is never set.
    const std::string key = name == nullptr ? std::string() : vosk::platform::sanitize_utf8(name);
    const std::optional<std::string> value = vosk::platform::environment_variable(key.c_str());
    if (!value) return std::nullopt;
    return vosk::platform::sanitize_utf8(*value);
}

std::filesystem::path environment_path(const char* name) {
    const std::optional<std::string> value = environment_utf8(name);
    if (!value || value->empty()) return {};
    return path_from_utf8(*value);
}

std::string folder_url(const std::filesystem::path& path) {
    // The URL opener (xdg-open underneath) takes a plain POSIX path; slashes
    // are the separator here and a backslash is an ordinary name character.
    const std::string& text = path.native();
    require_utf8(text, "folder_url");
    return text;
}

void use_utf8_console() {}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return vosk::platform::command_line_arguments(argc, argv);
}

}  // namespace zorvik
