#pragma once

// The installed test fonts and settings the font tests hand to the host
// fonts through their probes.

#include <filesystem>
#include <string>

#include "profiles/zorvik/hle/fonts/host_fonts.h"

namespace zorvik::testing {

inline const std::string noto_cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline const std::string dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string dejavu_oblique = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf";
inline const std::string dejavu_mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

inline fonts::FontSettings& test_font_settings() {
    static fonts::FontSettings settings;
    return settings;
}

inline void use_test_font_settings(const std::string& font, int weight) {
    test_font_settings() = fonts::FontSettings{font, weight};
    fonts::font_probes().settings = [] { return test_font_settings(); };
}

}  // namespace zorvik::testing
