/*
 * Works out the archive directory that results when some entries get new sizes. One pass over the
 * entries carries the sectors added so far and shifts each start by them; a second step updates
 * the exact sizes, and a third notes which entries need zero padding. The disc's directory is only
 * read.
 */
#include "profiles/zorvik/mods/archive_layout.h"

#include <algorithm>
#include <limits>

namespace zorvik::mods::vrel {

namespace {

constexpr std::uint64_t kMaxWord = std::numeric_limits<std::uint32_t>::max();

}  // namespace

Layout Layout::build(const Directory& disc, const std::map<std::uint32_t, std::uint64_t>& sizes) {
    Layout layout;
    layout.directory = disc;
    const std::uint64_t n = disc.entries();
    if (n == 0) return layout;

    // Sizes that cannot be stated fall back to the disc span; what is left
    // of them is what the entries are given.
    std::map<std::uint32_t, std::uint64_t> given;
    std::uint64_t growth = 0;
    auto& starts = layout.directory.starts;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Shifted by the growth of earlier entries only; an entry's own growth moves those after
        // it.
        starts[i] = static_cast<std::uint32_t>(disc.starts[i] + growth);
        const auto it = sizes.find(i);
        if (it == sizes.end()) continue;
        const std::uint64_t have = disc.starts[i + 1] - disc.starts[i];
        std::uint64_t size = it->second;
        // Rounded up to whole sectors: 5000 bytes need 3. If the entry has 2 on the disc, growth
        // rises by 1; if it has 4, it keeps them.
        const std::uint64_t need = size / kSectorBytes + (size % kSectorBytes != 0 ? 1 : 0);
        if (need > have) {
            const std::uint64_t extra = need - have;
            // Tested against the archive's new end, the largest start of all, so that no start is
            // cut off when it is narrowed to 32 bits.
            if (size > kMaxWord || disc.starts.back() + growth + extra > kMaxWord) {
                size = have * kSectorBytes;
            } else {
                growth += extra;
            }
        }
        given[i] = size;
    }
    starts[n] = static_cast<std::uint32_t>(disc.starts[n] + growth);

    for (auto& [entry, size] : layout.directory.exact_sizes) {
        const auto it = given.find(entry);
        if (it != given.end()) size = static_cast<std::uint32_t>(std::min(it->second, kMaxWord));
    }
    for (const auto& [entry, size] : given) {
        if (layout.directory.has_exact_size(entry)) continue;
        // A size that fills the span exactly needs no padding.
        if (size != layout.directory.span(entry)) layout.padded[entry] = size;
    }
    return layout;
}

bool Layout::moved(const Directory& disc) const { return directory.starts != disc.starts; }

bool Layout::same_as(const Layout& other) const {
    return directory.starts == other.directory.starts && directory.exact_sizes == other.directory.exact_sizes;
}

}  // namespace zorvik::mods::vrel
