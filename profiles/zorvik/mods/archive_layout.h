#pragma once

// Where entries lie in the archive the game is served when mods give some
// entries new sizes: entries keep their order and never shrink; one that
// needs more sectors grows by whole sectors and moves every later entry.

#include <cstdint>
#include <map>

#include "profiles/zorvik/mods/archive_directory.h"

namespace zorvik::mods::vrel {

struct Layout {
    Directory directory;  // the archive as served
    // Entries without an exact-size pair whose content does not fill its
    // span: served as the whole span, zeros past the content.
    std::map<std::uint32_t, std::uint64_t> padded;

    // `sizes`: the new content size of each entry mods change. A size the
    // directory's 32-bit words cannot state (above 0xFFFFFFFF bytes, or a
    // growth past the last sector number) keeps the entry's disc span.
    static Layout build(const Directory& disc, const std::map<std::uint32_t, std::uint64_t>& sizes);
    bool moved(const Directory& disc) const;
    // Same starts and exact sizes: the game cannot tell the two apart.
    bool same_as(const Layout& other) const;
};

}  // namespace zorvik::mods::vrel
