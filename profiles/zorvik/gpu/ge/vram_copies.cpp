/*
 * Remembers recent copies under one mutex, with at most one entry per destination address, so a
 * later address can be led back to the copy that filled it. Recording drops the oldest entry when
 * the list is full, and lookup goes from newest to oldest.
 */
#include "profiles/zorvik/gpu/ge/vram_copies.h"

#include <mutex>
#include <vector>

namespace zorvik::gpu {
namespace {

constexpr std::size_t copy_limit = 64;

struct Copy {
    u32 destination;
    u32 source;
    u32 size;
};

struct CopyList {
    std::mutex mutex;
    std::vector<Copy> copies;  // oldest first
};

CopyList& copy_list() {
    static CopyList list;
    return list;
}

// Clears the top three bits, so 0x44000000 and 0x04000000 compare equal.
u32 unmirrored(u32 address) { return address & 0x1FFFFFFF; }

}  // namespace

void note_vram_copy(u32 destination, u32 source, u32 size) {
    destination = unmirrored(destination);
    source = unmirrored(source);
    CopyList& list = copy_list();
    std::lock_guard lock(list.mutex);
    std::erase_if(list.copies, [&](const Copy& c) { return c.destination == destination; });
    if (list.copies.size() >= copy_limit) {
        list.copies.erase(list.copies.begin());
    }
    list.copies.push_back({destination, source, size});
}

bool find_vram_copy(u32 address, u32& source, u32& destination) {
    address = unmirrored(address);
    CopyList& list = copy_list();
    std::lock_guard lock(list.mutex);
    for (auto it = list.copies.rbegin(); it != list.copies.rend(); ++it) {
        // An address below the destination wraps to a huge unsigned value, so one comparison tests
        // both ends.
        if (address - it->destination < it->size) {
            source = it->source;
            destination = it->destination;
            return true;
        }
    }
    return false;
}

}  // namespace zorvik::gpu
