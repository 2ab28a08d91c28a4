#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/nid_tables.h"
#include "runtime/types.h"

namespace kestle {

// One system-software function: the module that exports it, its NID and its name.
struct NidSymbol {
    std::string module;
    u32 nid = 0;
    std::string name;
};

// Which function name belongs to which (module, NID); at most one record per pair.
class NidRegistry {
public:
    // Starts with the built-in records.
    NidRegistry();

    // Replaces any record stored for the same (module, NID).
    void add(std::string module, u32 nid, std::string name);
    void add_all(std::span<const NidRecord> records);

    // Every record, by module (byte order) and then by NID.
    std::vector<NidSymbol> all() const;
    std::optional<std::string> resolve(const std::string& module, u32 nid) const;
    std::size_t size() const { return symbols_.size(); }

    // Lines "module,nid,name"; blank lines and lines starting with '#' are skipped.
    void load_csv(const std::filesystem::path& path);

private:
    static std::string key(const std::string& module, u32 nid);

    std::unordered_map<std::string, NidSymbol> symbols_;
};

}  // namespace kestle
