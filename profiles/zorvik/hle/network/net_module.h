#pragma once

// The emulated network modules: binds the 38 handlers of sceNet,
// sceWlanDrv, sceNetAdhocctl, sceNetAdhoc, sceNetAdhocDiscover and the
// network configuration dialog of sceUtility.

namespace zorvik {

class HleRegistrar;

// Binds every handler in order; throws the registrar's error for a name the
// registry lacks.
void register_adhoc(HleRegistrar& registrar);

// The game has started sceNetAdhoc or sceNetAdhocctl and not stopped it.
bool adhoc_networking_on();

// Makes install_profile call register_adhoc, and lets the kernel's services
// ask whether ad hoc networking is on.
void install_network_module();

}  // namespace zorvik
