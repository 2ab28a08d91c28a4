/*
 * Hands out one function-local MediaState by reference, so callers share changes.
 */
#include "profiles/zorvik/hle/media_state.h"

namespace zorvik {

MediaState& media_state() {
    static MediaState state;
    return state;
}

}  // namespace zorvik
