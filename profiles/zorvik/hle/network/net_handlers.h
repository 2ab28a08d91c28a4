#pragma once

// The binding steps of the network modules and the event delivery they share.

namespace zorvik {

class HleRegistrar;

void register_net(HleRegistrar& registrar);
void register_adhocctl(HleRegistrar& registrar);
void register_pdp(HleRegistrar& registrar);
void register_ptp(HleRegistrar& registrar);
void register_discover(HleRegistrar& registrar);
void register_netconf(HleRegistrar& registrar);

// Puts deliver_ctl_events among the kernel's VBlank hooks, once per run.
void install_ctl_event_hook();
// Turns the client's queued events into calls of the game's handlers and
// the netconf dialog's result.
void deliver_ctl_events();

}  // namespace zorvik

namespace zorvik {
// Ends a pending netconf join with result; nothing when none is pending.
void finish_netconf(unsigned int result);
}  // namespace zorvik
