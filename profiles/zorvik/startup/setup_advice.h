#pragma once

// The commands the start-up's hints advise, written as the user can type
// them: the program as it was started, and the data folder of this run, so
// that the advised setup lands where the next start looks.

#include <string>
#include <string_view>

#include "profiles/zorvik/startup/command_line.h"

namespace zorvik::startup {

// One word for a POSIX shell: as it is when it holds only characters no
// shell reads specially, else in single quotes. Control characters are
// shown escaped (zorvik::printable), never sent to the terminal.
std::string shell_word(std::string_view text);

// The program as started, then the data-folder option this run needs
// (--data-dir DIR for a folder given on the command line or by
// ZORVIK_DATA_DIR, --portable for a portable one). The data folder must
// already be chosen.
std::string program_command(const LaunchOptions& options);

// program_command and --install.
std::string setup_command(const LaunchOptions& options);

}  // namespace zorvik::startup
