/*
 * Turns the presence of each environment variable into a switch that a static local keeps for the
 * whole run.
 */
#include "profiles/zorvik/hle/utility/dialog_traces.h"

#include "platform/text_helpers.h"

namespace zorvik {

bool trace_savedata() {
    static const bool on = environment_utf8("ZORVIK_TRACE_SAVEDATA").has_value();
    return on;
}

bool trace_osk() {
    static const bool on = environment_utf8("ZORVIK_TRACE_OSK").has_value();
    return on;
}

}  // namespace zorvik
