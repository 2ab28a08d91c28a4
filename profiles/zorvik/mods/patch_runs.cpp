/*
 * Keeps patched bytes in a map keyed by start offset and copies them over buffers read from the
 * file. A write first cuts away whatever it covers, so the runs stay disjoint; lay_over depends on
 * that when it steps back one run at most before walking forward.
 */
#include "profiles/zorvik/mods/patch_runs.h"

#include <algorithm>
#include <iterator>

namespace zorvik::mods {

void PatchRuns::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    const std::uint64_t end = offset + data.size();
    // A run that starts before the write and reaches into it keeps its head,
    // and its tail too when it reaches past the write.
    auto it = runs_.lower_bound(offset);
    if (it != runs_.begin()) {
        auto before = std::prev(it);
        const std::uint64_t before_end = before->first + before->second.size();
        if (before_end > offset) {
            std::vector<std::uint8_t>& bytes = before->second;
            // The write lies inside one run, which splits: with a run of 0 to 100 and a write of
            // 40 to 60, the tail 60 to 100 becomes its own run. It is copied out before the resize
            // below discards it.
            if (before_end > end) {
                std::vector<std::uint8_t> tail(bytes.begin() + std::ptrdiff_t(end - before->first), bytes.end());
                runs_.emplace(end, std::move(tail));
            }
            bytes.resize(static_cast<std::size_t>(offset - before->first));
        }
    }
    // Runs starting inside the write go, but for a tail reaching past it.
    it = runs_.lower_bound(offset);
    while (it != runs_.end() && it->first < end) {
        const std::uint64_t run_end = it->first + it->second.size();
        if (run_end > end) {
            std::vector<std::uint8_t> tail(it->second.begin() + std::ptrdiff_t(end - it->first), it->second.end());
            // The new run starts at `end`, so the loop stops before it; inserting into a map
            // leaves `it` valid.
            runs_.emplace(end, std::move(tail));
        }
        it = runs_.erase(it);
    }
    runs_[offset].assign(data.begin(), data.end());
}

void PatchRuns::lay_over(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (out.empty() || runs_.empty()) return;
    const std::uint64_t end = offset + out.size();
    // Finds the last run starting at or before `offset`. Earlier runs end before that one starts,
    // so they cannot reach the buffer.
    auto it = runs_.upper_bound(offset);
    if (it != runs_.begin()) --it;
    for (; it != runs_.end() && it->first < end; ++it) {
        const std::uint64_t from = std::max(offset, it->first);
        const std::uint64_t to = std::min(end, it->first + it->second.size());
        // The run stepped back to may end before the buffer begins.
        if (from >= to) continue;
        std::copy_n(it->second.begin() + std::ptrdiff_t(from - it->first), to - from,
                    out.begin() + std::ptrdiff_t(from - offset));
    }
}

std::uint64_t PatchRuns::bytes() const {
    std::uint64_t total = 0;
    for (const auto& [start, run] : runs_) total += run.size();
    return total;
}

}  // namespace zorvik::mods
