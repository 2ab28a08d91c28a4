/*
 * Gathers the network handlers behind one registration call and ties them to the rest of the
 * emulator. install_network_module only stores functions for other parts to call; the handlers get
 * bound later, when register_adhoc passes its registrar to each register function in turn. Those
 * bound here answer at once, with a constant, the local MAC address or a setting. The flags for a
 * running network, and the mark that keeps the vblank hook single, live in net_state.
 */
#include "profiles/zorvik/hle/network/net_module.h"

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/network/net_calls.h"
#include "profiles/zorvik/hle/network/net_handlers.h"
#include "profiles/zorvik/hle/network/net_identity.h"
#include "profiles/zorvik/hle/network/net_state.h"
#include "profiles/zorvik/hle/network/session_control.h"
#include "profiles/zorvik/hle/profile_installation.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/guest_memory.h"

namespace zorvik {

using kestle::AllegrexContext;
using kestle::Runtime;

namespace {

void ether_address(Runtime& rt, AllegrexContext& ctx, const char* name) {
    const adhoc::Mac mac = adhoc_mac_address();
    // A null output pointer skips the write, yet the call still returns 0.
    if (const std::uint32_t address = arg(ctx, 0); address != 0) write_guest_mac(rt.memory(), address, mac);
    finish_traced(ctx, name, 1, 0, [&] { return adhoc::format_mac(mac); });
}

void returns_zero(HleRegistrar& registrar, const char* module, const char* name, int count) {
    // The handler keeps the name as a bare pointer, so it has to outlive the registration; the
    // callers pass string literals.
    registrar.add(module, name, [name, count](Runtime&, AllegrexContext& ctx) { finish_traced(ctx, name, count, 0); });
}

}  // namespace

void register_net(HleRegistrar& registrar) {
    returns_zero(registrar, "sceNet", "sceNetInit", 5);
    returns_zero(registrar, "sceNet", "sceNetTerm", 0);
    returns_zero(registrar, "sceNet", "sceNetFreeThreadinfo", 1);
    registrar.add("sceNet", "sceNetGetLocalEtherAddr",
                  [](Runtime& rt, AllegrexContext& ctx) { ether_address(rt, ctx, "sceNetGetLocalEtherAddr"); });
    registrar.add("sceWlanDrv", "sceWlanGetEtherAddr",
                  [](Runtime& rt, AllegrexContext& ctx) { ether_address(rt, ctx, "sceWlanGetEtherAddr"); });
    registrar.add("sceWlanDrv", "sceWlanGetSwitchState", [](Runtime&, AllegrexContext& ctx) {
        // The setting is read on every call, so a change shows at the game's next query.
        finish_traced(ctx, "sceWlanGetSwitchState", 0, settings::current().adhoc ? 1u : 0u);
    });
}

void install_ctl_event_hook() {
    NetState& state = net_state();
    if (state.hook_installed) return;
    // Several starts lead here, and without this mark each would add another delivery per vblank.
    state.hook_installed = true;
    kernel().add_vblank_hook(deliver_ctl_events);
}

void register_adhoc(HleRegistrar& registrar) {
    register_net(registrar);
    register_adhocctl(registrar);
    register_pdp(registrar);
    register_ptp(registrar);
    register_discover(registrar);
    register_netconf(registrar);
}

// Either library is enough, since a game may start them separately.
bool adhoc_networking_on() { return net_state().ctl_init || net_state().adhoc_init; }

void install_network_module() {
    profile_modules().register_adhoc = register_adhoc;
    service_probes().adhoc_networking_on = adhoc_networking_on;
    // Hosting, a group or a join under way: fast forward and fast loading
    // stay off for a session even before the game starts its networking.
    service_probes().adhoc_session_active = adhoc_session_active;
}

}  // namespace zorvik
