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

// Length of the well-formed UTF-8 sequence at `at` (2 to 4), or 0.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byte(at + i);
        if (next < (i == 1 ? low : 0x80u) || next > (i == 1 ? high : 0xBFu)) return 0;
    }
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                append_escape(out, "\\x", byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        const std::size_t length = sequence_length(text, at);
        if (length == 0) {
            append_escape(out, "\\x", byte);
            ++at;
        } else if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            append_escape(out, "\\u00", static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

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
