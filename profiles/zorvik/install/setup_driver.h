#pragma once

// The setup conversation: ask for the disc image, check it, ask where to keep
// it, install it, say it is done; and the start-up's problem report and the
// console progress line.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "profiles/zorvik/install/install_error.h"
#include "profiles/zorvik/install/installer_ui.h"

namespace zorvik::install {

// True when an installation was completed, false when the user left setup.
bool run_installer(InstallerUi& ui, const std::filesystem::path& data_folder);

// The setup screens, else the system dialogs; null when neither can be shown.
std::unique_ptr<InstallerUi> make_installer_ui();

// Shows a start-up problem (always also on standard error); true when the
// user chose to set up again, which only `offer_setup` allows.
bool report_problem(const std::string& title, const std::string& message, bool offer_setup);

// The console progress line: one line per text and five-percent step.
void print_progress(const std::string& text, std::uint64_t done, std::uint64_t total);

}  // namespace zorvik::install
