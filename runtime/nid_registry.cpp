/*
 * Maps a module name and a 32-bit NID to a symbol name. The constructor loads the built-in records
 * and load_csv can add more; both go through add, so a later record replaces an earlier one with
 * the same key. Lookups build the same text key as insertion, so module names must match exactly.
 */
#include "runtime/nid_registry.h"

#include <algorithm>
#include <fstream>

#include "runtime/error.h"
#include "runtime/thread_identity.h"

namespace kestle {

namespace {

// Hex digits with an optional 0x prefix; leading zeros are fine, a value
// wider than 32 bits is not.
std::optional<u32> parse_nid(std::string_view text) {
    // A bare "0x" is empty after this and is rejected below.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    u64 value = 0;
    for (const char c : text) {
        u32 digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<u32>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<u32>(c - 'a') + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<u32>(c - 'A') + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
        // Checked after each digit, so value is at most 32 bits before the next multiplication and
        // the u64 cannot overflow.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return static_cast<u32>(value);
}

// u8string yields char8_t text, which does not convert to std::string implicitly, so the bytes are
// copied.
std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

NidRegistry::NidRegistry() { add_all(builtin_nid_records()); }

void NidRegistry::add(std::string module, u32 nid, std::string name) {
    // The key must be built before module is moved from on the next line.
    std::string k = key(module, nid);
    symbols_.insert_or_assign(std::move(k), NidSymbol{std::move(module), nid, std::move(name)});
}

void NidRegistry::add_all(std::span<const NidRecord> records) {
    for (const NidRecord& record : records) {
        add(record.module, record.nid, record.name);
    }
}

std::vector<NidSymbol> NidRegistry::all() const {
    std::vector<NidSymbol> records;
    records.reserve(symbols_.size());
    for (const auto& [k, symbol] : symbols_) {
        records.push_back(symbol);
    }
    // Sorting by module, then NID, makes the result independent of the container's iteration
    // order.
    std::sort(records.begin(), records.end(), [](const NidSymbol& a, const NidSymbol& b) {
        if (const int order = a.module.compare(b.module); order != 0) {
            return order < 0;
        }
        return a.nid < b.nid;
    });
    return records;
}

std::optional<std::string> NidRegistry::resolve(const std::string& module, u32 nid) const {
    const auto it = symbols_.find(key(module, nid));
    if (it == symbols_.end()) {
        return std::nullopt;
    }
    return it->second.name;
}

// Records are added as they are read, so those before a bad line remain when it throws.
void NidRegistry::load_csv(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw Error("Cannot open NID CSV: " + path_utf8(path));
    }
    std::string line;
    u64 number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t first = line.find(',');
        // Without the npos test, first + 1 would wrap to 0 and restart the search.
        const std::size_t second = first == std::string::npos ? first : line.find(',', first + 1);
        if (second == std::string::npos || second + 1 == line.size()) {
            throw Error("Invalid NID CSV line " + std::to_string(number));
        }
        const auto nid =
            parse_nid(std::string_view(line).substr(first + 1, second - first - 1));
        if (!nid) {
            throw Error("Invalid NID at CSV line " + std::to_string(number));
        }
        // The name is everything after the second comma, further commas included. Nothing is
        // trimmed.
        add(line.substr(0, first), *nid, line.substr(second + 1));
    }
}

std::string NidRegistry::key(const std::string& module, u32 nid) {
    std::string k;
    k.reserve(module.size() + 11);
    k += module;
    k += ':';
    k += hex32(nid);
    return k;
}

}  // namespace kestle
