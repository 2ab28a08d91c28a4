#pragma once

// The import's one state record and its steps, shared by the page's
// screens (texture_pack_screens.cpp) and its flow (texture_pack_import.cpp).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_copy.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_location.h"
#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/file_browser.h"

namespace zorvik::ui::texture_import {

inline constexpr const char* disc_id = "TQRZ04172";

enum class ImportScreen { closed, choosing, checking, review, copying, result };

struct Review {
    gpu::TexturePackCheck check;
    std::filesystem::path location_folder;
    gpu::TexturePackLocation::Source location_source = gpu::TexturePackLocation::Source::default_folder;
    gpu::InstalledTexturePack installed;
    std::optional<std::uint64_t> free_space;
    bool same_folder = false;
};

struct Outcome {
    bool ok = false;
    bool in_place = false;
    bool cancelled = false;
    std::string message;
    std::filesystem::path folder;
    // Where the replaced pack was put; after a failed installation, where
    // the old pack was left when it could not be moved back.
    std::filesystem::path replaced;
    std::uint64_t textures = 0;
};

struct Import {
    ImportScreen screen = ImportScreen::closed;
    std::unique_ptr<FileBrowser> browser;
    std::filesystem::path last_folder;
    std::future<Review> pending_review;
    std::filesystem::path checked_folder;
    bool cancelling = false;
    Review review;
    gpu::TexturePackCopy copy;
    bool held = false;
    Outcome outcome;
    FocusFirst focus;
    bool rows_focus = false;
    std::chrono::steady_clock::time_point copy_started;
};

Import& import_state();

std::filesystem::path installed_pack_folder();
void set_screen(ImportScreen screen);
void close_import();
void open_browser();
void start_check(const std::filesystem::path& folder);
// Takes a finished check without waiting; true when it moved on to the review.
bool take_review();
void start_copy();
void finish_copy();
void use_pack_in_place();
void finish_import(Outcome outcome);
std::string log_review_line(const gpu::TexturePackCheck& check);
// The same file-system object; false when either cannot be looked at.
bool same_object(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zorvik::ui::texture_import
