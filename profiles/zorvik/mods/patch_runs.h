#pragma once

// The bytes that patches wrote over a file served from disk, kept apart from
// it as disjoint runs, so a large replacement is never held whole: each
// piece read from the file has the runs that fall in it laid over it.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace zorvik::mods {

class PatchRuns {
public:
    // A later write replaces what earlier ones put where they overlap.
    void write(std::uint64_t offset, std::span<const std::uint8_t> data);
    // `out` holds the file's bytes from `offset`; the runs inside it go over them.
    void lay_over(std::uint64_t offset, std::span<std::uint8_t> out) const;
    bool empty() const { return runs_.empty(); }
    std::uint64_t bytes() const;

private:
    std::map<std::uint64_t, std::vector<std::uint8_t>> runs_;  // by start, never overlapping
};

}  // namespace zorvik::mods
