// The network configuration dialog of sceUtility (joining a named group
// through the ad hoc client) and sceNetAdhocDiscover, a dialog that runs
// until it is stopped.

#include <string>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/hle/dialogs/dialog_lifecycle.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/network/net_calls.h"
#include "profiles/zorvik/hle/network/net_handlers.h"
#include "profiles/zorvik/hle/network/net_identity.h"
#include "profiles/zorvik/hle/network/net_state.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/guest_memory.h"

namespace zorvik {

using adhoc::Client;
using kestle::AllegrexContext;
using kestle::GuestMemory;
using kestle::Runtime;
using std::uint32_t;

namespace {

// The one action that leads to a join; with other values the dialog just runs through its states.
constexpr uint32_t action_join_group = 2;
// Byte offsets into the guest's dialog parameters: the result is written back there, the other two
// words are read at the start.
constexpr uint32_t result_offset = 28, action_offset = 48, adhoc_params_offset = 52;

void netconf_init_start(Runtime& rt, AllegrexContext& ctx) {
    NetState& state = net_state();
    const uint32_t params = arg(ctx, 0);
    if (params == 0) {
        finish_traced(ctx, "sceUtilityNetconfInitStart", 1, net_error::invalid_argument);
        return;
    }
    // One dialog runs at a time: a new start is refused until a shutdown and the poll after it
    // have brought the status back to 0.
    if (state.netconf_status != 0) {
        finish_traced(ctx, "sceUtilityNetconfInitStart", 1, net_error::dialog_busy);
        return;
    }
    GuestMemory& memory = rt.memory();
    // The parameter address is kept because the result is written there only later, at status 3.
    // The other fields are reset so that nothing from an earlier run carries over.
    state.netconf_params = params;
    state.netconf_status = 1;
    state.netconf_result = 1;
    state.netconf_joining = false;
    const uint32_t action = memory.load32(params + action_offset);
    const uint32_t adhoc_params = memory.load32(params + adhoc_params_offset);
    // A join request without a parameter block counts as no join, so the null address is never
    // read.
    const bool joins = action == action_join_group && adhoc_params != 0;
    std::string group;
    uint32_t timeout = 0;
    if (joins) {
        // The name fills at most 8 bytes and the time-out word follows at offset 8, so a
        // full-length name needs no terminator. The time-out goes into the trace only.
        group = read_cstring(memory, adhoc_params, 8);
        timeout = memory.load32(adhoc_params + 8);
        // A game may open this dialog without having called sceNetAdhocInit, so the event delivery
        // is set up here too.
        install_ctl_event_hook();
        if (!settings::current().adhoc || adhoc_server_address().empty()) {
            // InitStart itself still returns 0. The game learns of the failure from the result
            // field, once the dialog has stepped to status 3.
            state.netconf_result = net_error::ctl_join_failed;
            Client::log("[adhoc] no session to join and no server is set up (menu: Network); the connection fails",
                        true);
        } else {
            adhoc_start_client();
            Client& client = Client::get();
            // The events returned are dropped, so one left from earlier can't be taken for the
            // outcome of the join that starts below.
            client.take_events();
            state.netconf_joining = true;
            // The client keeps its own time limit for the join.
            client.join(group);
        }
    }
    finish_traced(ctx, "sceUtilityNetconfInitStart", 1, 0, [&] {
        std::string detail = "action " + std::to_string(action);
        if (joins) detail += " group \"" + group + "\" timeout " + std::to_string(timeout);
        return detail;
    });
}

// The status before the step; a pending join holds the dialog at 2.
uint32_t step_netconf_status(GuestMemory& memory) {
    // Delivery runs before the joining flag is read, so a change it makes to the shared state
    // counts in this same poll.
    deliver_ctl_events();
    NetState& state = net_state();
    if (state.netconf_joining && state.netconf_status == 2) return 2;
    const int before = state.netconf_status;
    // Without a join, successive polls return 1, 2, 3 and then 3 again until a shutdown sets 4;
    // the next poll returns 4 and the one after it 0. Update and GetStatus both step, so a game
    // that calls both each frame moves two states per frame.
    switch (before) {
    case 1: state.netconf_status = 2; break;
    case 2: state.netconf_status = 3; break;
    case 3:
        // The result is written on each poll at status 3, and the status stays there: only a
        // shutdown leads on.
        if (state.netconf_params != 0) memory.store32(state.netconf_params + result_offset, state.netconf_result);
        break;
    case 4: state.netconf_status = 0; break;
    default: break;
    }
    return static_cast<uint32_t>(before);
}

// A game polls the dialog every frame: no trace line while a join is pending.
void finish_quietly_while_joining(AllegrexContext& ctx, const char* name, int count, uint32_t result) {
    // The flag is read after the step, so the poll in which a join ends is traced again.
    if (net_state().netconf_joining) {
        finish_call(ctx, result);
    } else {
        finish_traced(ctx, name, count, result);
    }
}

void netconf_update(Runtime& rt, AllegrexContext& ctx) {
    step_netconf_status(rt.memory());
    finish_quietly_while_joining(ctx, "sceUtilityNetconfUpdate", 1, 0);
}

void netconf_get_status(Runtime& rt, AllegrexContext& ctx) {
    const uint32_t status = step_netconf_status(rt.memory());
    finish_quietly_while_joining(ctx, "sceUtilityNetconfGetStatus", 0, status);
}

void netconf_shutdown_start(Runtime&, AllegrexContext& ctx) {
    NetState& state = net_state();
    // A shutdown needs a dialog that was started; from any other status it is accepted, even
    // before the dialog has finished.
    if (state.netconf_status == 0) {
        finish_traced(ctx, "sceUtilityNetconfShutdownStart", 0, net_error::dialog_busy);
        return;
    }
    // Closing the dialog during a join gives the join up, and clearing the flag turns the trace
    // lines back on.
    if (state.netconf_joining) {
        state.netconf_joining = false;
        Client::get().leave();
    }
    state.netconf_status = 4;
    finish_traced(ctx, "sceUtilityNetconfShutdownStart", 0, 0);
}

// Shared by the start, stop and term calls, which differ only in the status they leave behind.
void set_discover_status(AllegrexContext& ctx, const char* name, int count, int status) {
    discover_status() = status;
    finish_traced(ctx, name, count, 0);
}

}  // namespace

// Update leaves the status alone, so GetStatus reports 2 from the start until Stop or Term sets 0.
void register_discover(HleRegistrar& registrar) {
    registrar.add("sceNetAdhocDiscover", "sceNetAdhocDiscoverInitStart", [](Runtime&, AllegrexContext& ctx) {
        set_discover_status(ctx, "sceNetAdhocDiscoverInitStart", 1, 2);
    });
    registrar.add("sceNetAdhocDiscover", "sceNetAdhocDiscoverUpdate", [](Runtime&, AllegrexContext& ctx) {
        finish_traced(ctx, "sceNetAdhocDiscoverUpdate", 0, 0);
    });
    registrar.add("sceNetAdhocDiscover", "sceNetAdhocDiscoverGetStatus", [](Runtime&, AllegrexContext& ctx) {
        finish_traced(ctx, "sceNetAdhocDiscoverGetStatus", 0, static_cast<uint32_t>(discover_status()));
    });
    registrar.add("sceNetAdhocDiscover", "sceNetAdhocDiscoverStop", [](Runtime&, AllegrexContext& ctx) {
        set_discover_status(ctx, "sceNetAdhocDiscoverStop", 0, 0);
    });
    registrar.add("sceNetAdhocDiscover", "sceNetAdhocDiscoverTerm", [](Runtime&, AllegrexContext& ctx) {
        set_discover_status(ctx, "sceNetAdhocDiscoverTerm", 0, 0);
    });
}

void register_netconf(HleRegistrar& registrar) {
    // The four handlers have the same signature and are matched by position, so a swapped pair
    // would still compile.
    bind_utility_dialog(registrar, "Netconf",
                        UtilityDialogHandlers{netconf_init_start, netconf_update, netconf_get_status,
                                              netconf_shutdown_start});
}

}  // namespace zorvik
