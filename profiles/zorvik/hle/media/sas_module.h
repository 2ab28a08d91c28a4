#pragma once

// The game's "sceSasCore" module over the SAS cores: a0 is the core's
// guest handle; reverb is not modelled.

namespace zorvik {

class HleRegistrar;

// The four functions the game may not import are bound only when it does.
void bind_sas_functions(HleRegistrar& registrar);

}  // namespace zorvik
