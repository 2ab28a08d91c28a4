#pragma once

// The one game release the program runs.

#include <string_view>

namespace zorvik::install {

// As PARAM.SFO stores it; compared exactly.
inline constexpr std::string_view supported_disc_id = "TQRZ04172";
// As the user sees it on the disc's label.
inline constexpr std::string_view supported_disc_label = "TQRZ-04172";
inline constexpr std::string_view game_title = "Zorvik Saga";

// SHA-256 of the release's PSP_GAME/SYSDIR/EBOOT.BIN, 64 lower-case hex
// digits. Not known yet: while empty, an executable that is not already an
// ELF file matches nothing and is refused.
inline constexpr std::string_view expected_executable_digest = "";

}  // namespace zorvik::install
