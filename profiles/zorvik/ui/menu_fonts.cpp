/*
 * Resolves font paths in order and hands at most two files to Dear ImGui's font atlas: a main
 * font, then a Japanese font merged into it. Existence is checked before a path reaches the atlas,
 * so absent candidates are skipped quietly. If no main font loads, the merge step is skipped as
 * well and the built-in font is added instead.
 */
#include "profiles/zorvik/ui/menu_fonts.h"

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/executable_folders.h"
#include "platform/text_helpers.h"

namespace zorvik::ui {

namespace {

constexpr const char* main_fonts[] = {
    "/System/Library/Fonts/SFNS.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/google-noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "C:/Windows/Fonts/segoeui.ttf",
    "C:/Windows/Fonts/arial.ttf",
};

constexpr const char* japanese_fonts[] = {
    "/System/Library/Fonts/ヒラギノ角ゴシック W4.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "/run/host/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/run/host/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/run/host/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "C:/Windows/Fonts/meiryo.ttc",
    "C:/Windows/Fonts/msgothic.ttc",
};

// The error_code overload reports file system errors as false, and the catch turns a throwing path
// conversion into false too, so a bad candidate never ends the search.
bool regular_file(const std::string& utf8) {
    std::error_code error;
    try {
        return std::filesystem::is_regular_file(path_from_utf8(utf8), error);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool load_menu_fonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    std::string main;
    if (const std::optional<std::string> chosen = environment_utf8("ZORVIK_UI_FONT")) {
        if (regular_file(*chosen)) {
            main = *chosen;
        } else {
            std::printf("[ui] ZORVIK_UI_FONT %s not found\n", chosen->c_str());
        }
    }
    // Still empty when the variable is unset or names no regular file; a mistyped override
    // therefore falls back to the list, in which the first match wins.
    if (main.empty()) {
        for (const char* candidate : main_fonts) {
            if (regular_file(candidate)) {
                main = candidate;
                break;
            }
        }
    }
    ImFont* font = nullptr;
    if (!main.empty()) {
        ImFontConfig config;
        font = atlas->AddFontFromFileTTF(main.c_str(), 0.0f, &config);
    }
    if (font) {
        // Bundled fonts go behind the system ones, so they are used only when none of those exist.
        std::vector<std::string> merged(std::begin(japanese_fonts), std::end(japanese_fonts));
        for (const std::filesystem::path& own : bundled_fonts()) {
            try {
                merged.push_back(path_to_utf8(own));
            } catch (const std::exception&) {
            }
        }
        for (const std::string& candidate : merged) {
            if (!regular_file(candidate)) continue;
            ImFontConfig config;
            // MergeMode adds glyphs to the font added just before, so the main font has to be in
            // the atlas first.
            config.MergeMode = true;
            atlas->AddFontFromFileTTF(candidate.c_str(), 0.0f, &config);
            break;
        }
        std::fflush(stdout);
        return true;
    }
    atlas->AddFontDefault();
    std::fputs("[ui] no system font found; using Dear ImGui's own\n", stdout);
    std::fflush(stdout);
    return false;
}

}  // namespace zorvik::ui
