#pragma once

// The emulated network modules: binds the 38 handlers of sceNet,
// sceWlanDrv, sceNetAdhocctl, sceNetAdhoc, sceNetAdhocDiscover and the
// network configuration dialog of sceUtility.

namespace zorvik {

class HleRegistrar;

// Binds every handler in order; throws the registrar's error for a name the
// registry lacks.
void register_adhoc(HleRegistrar& registrar);

// Makes install_profile call register_adhoc.
void install_network_module();

}  // namespace zorvik
