/*
 * Maps a wait kind to its diagnostic word by index; names must keep the wait_kind constants'
 * order.
 */
#include "profiles/zorvik/hle/kernel/wait_state.h"

namespace zorvik {

const char* wait_kind_name(std::uint32_t kind) {
    static constexpr const char* names[] = {"none",  "delay",  "sleep",      "sema", "eventflag",
                                            "mutex", "vblank", "thread-end", "host"};
    return kind < std::size(names) ? names[kind] : "?";
}

}  // namespace zorvik
