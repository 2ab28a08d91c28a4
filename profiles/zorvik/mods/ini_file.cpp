/*
 * Parses INI text into sections held in order of first appearance and answers look-ups on them.
 * parse walks the text line by line, adding each key and value to the section opened last; load
 * reads a file and hands its text to parse. Look-ups by name go through section, which ignores
 * case, and since repeated headers are merged while parsing, its first match is the only one.
 */
#include "profiles/zorvik/mods/ini_file.h"

#include <fstream>
#include <iterator>

namespace zorvik::mods {

namespace {

std::string value_of(std::string_view raw) {
    std::string value = trim(raw);
    // Text after the closing quote is dropped: "a;b" note gives a;b. An unclosed quote loses only
    // the opening mark. Without quotes the whole rest of the line is the value, semicolons
    // included.
    if (!value.empty() && value.front() == '"') {
        const std::size_t close = value.find('"', 1);
        if (close != std::string::npos) return value.substr(1, close - 1);
        return trim(std::string_view(value).substr(1));
    }
    return value;
}

}  // namespace

std::optional<IniFile> IniFile::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(text);
}

IniFile IniFile::parse(std::string_view text) {
    IniFile ini;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // An index, not a pointer, since adding a section may move the others.
    std::size_t current = 0;
    bool have_current = false;
    auto open_section = [&](std::string name) {
        for (std::size_t i = 0; i < ini.sections_.size(); ++i) {
            if (iequals(ini.sections_[i].name, name)) {
                current = i;
                have_current = true;
                return;
            }
        }
        ini.sections_.push_back(Section{std::move(name), {}});
        current = ini.sections_.size() - 1;
        have_current = true;
    };

    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = trim(text.substr(begin, end - begin));
        begin = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // A header without its closing bracket takes the rest of the line: [MOD INFO still
            // opens MOD INFO.
            const std::size_t close = line.find(']', 1);
            open_section(trim(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos
                                                                                          : close - 1)));
            continue;
        }
        // Splits at the first equals sign, so a=b=c gives key a and value b=c.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // Keys before the first header go into a section with an empty name.
        if (!have_current) open_section(std::string());
        ini.sections_[current].entries.emplace_back(trim(std::string_view(line).substr(0, equals)),
                                                    value_of(std::string_view(line).substr(equals + 1)));
    }
    return ini;
}

const IniFile::Section* IniFile::section(std::string_view name) const {
    for (const Section& s : sections_) {
        if (iequals(s.name, name)) return &s;
    }
    return nullptr;
}

bool IniFile::has_section(std::string_view name) const { return section(name) != nullptr; }

const std::string* IniFile::find(std::string_view section_name, std::string_view key) const {
    const Section* s = section(section_name);
    if (!s) return nullptr;
    for (auto it = s->entries.rbegin(); it != s->entries.rend(); ++it) {
        if (iequals(it->first, key)) return &it->second;
    }
    return nullptr;
}

std::string IniFile::get(std::string_view section_name, std::string_view key, std::string_view fallback) const {
    // A key that is present with an empty value gives the empty text, not the fallback.
    const std::string* value = find(section_name, key);
    return value ? *value : std::string(fallback);
}

const std::vector<std::pair<std::string, std::string>>& IniFile::entries(std::string_view section_name) const {
    // One shared empty list, so the returned reference stays valid for an unknown section.
    static const std::vector<std::pair<std::string, std::string>> none;
    const Section* s = section(section_name);
    return s ? s->entries : none;
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
}

}  // namespace zorvik::mods
