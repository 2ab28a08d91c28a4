#pragma once

// The utility module: binds the on-screen keyboard, message and save-data
// dialogs, then every dialog other libraries added to utility_dialogs().

#include <filesystem>

namespace zorvik {

class HleRegistrar;

void register_utility(HleRegistrar& registrar, const std::filesystem::path& stick);

// Makes install_profile call register_utility.
void install_utility_module();

}  // namespace zorvik
