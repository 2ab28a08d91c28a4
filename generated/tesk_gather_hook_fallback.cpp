// The game's translated code asks the patched-lobby hook at three sites
// before running the instruction there. Until the game profile provides the
// hook, a weak stand-in answers "not a patch jump", so every site runs the
// unpatched game's own instruction. The profile's definition replaces it
// once the object that holds it is linked.

#include "runtime/guest_memory.h"
#include "runtime/types.h"

namespace kestle {
class Runtime;
struct AllegrexContext;
}  // namespace kestle

namespace zorvik {

[[gnu::weak]] bool follow_tesk_gather_hook(kestle::Runtime&, kestle::AllegrexContext&,
                                           kestle::GuestMemory::AotFastView&, kestle::u32) {
    return false;
}

}  // namespace zorvik
