// The import's flow: the folder browser, the background check, the copy and
// its installation behind the renderer's hold, and using a pack in place.
#include "profiles/zorvik/ui/data/texture_pack_import.h"

#include <imgui.h>

#include <iostream>
#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_ini.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/data/texture_pack_page.h"
#include "profiles/zorvik/ui/layer.h"

namespace zorvik::gpu {

const char* texture_pack_hash_name(TexturePackHash hash) {
    switch (hash) {
    case TexturePackHash::quick: return "quick";
    case TexturePackHash::xxh64: return "xxh64";
    default: return "xxh32";
    }
}

}  // namespace zorvik::gpu

namespace zorvik::ui {

namespace fs = std::filesystem;

namespace {

// The layer is asked for its renderer only once it is attached; callers get null before that and
// must test for it.
gpu::VulkanRenderer* renderer() {
    Layer& layer = Layer::get();
    return layer.attached() ? &layer.renderer() : nullptr;
}

}  // namespace

// Each function looks the renderer up when it is called, not when the link is built, so a link
// made before the menu layer is attached starts working once it is. Without a renderer the set,
// reload and hold requests do nothing and the status is empty.
TexturePackLink real_texture_pack_link() {
    TexturePackLink link;
    link.textures_root = [] { return install::user_data_directory() / "textures"; };
    link.set_texture_pack = [](bool on) {
        if (gpu::VulkanRenderer* r = renderer()) r->set_texture_pack(on);
    };
    link.reload_texture_pack = [] {
        if (gpu::VulkanRenderer* r = renderer()) r->reload_texture_pack();
    };
    link.hold_texture_pack = [](bool hold) {
        if (gpu::VulkanRenderer* r = renderer()) r->hold_texture_pack(hold);
    };
    // Without a renderer nothing has the pack open.
    link.texture_pack_held = [] {
        gpu::VulkanRenderer* r = renderer();
        // Answering true without a renderer lets finish_copy() go on to install; with false it
        // would wait for a hold that nobody can grant.
        return r == nullptr || r->texture_pack_held();
    };
    link.texture_pack_status = []() -> std::string {
        gpu::VulkanRenderer* r = renderer();
        return r ? r->texture_pack_status() : std::string();
    };
    return link;
}

namespace {

void say(const std::string& line) { std::cout << line << '\n' << std::flush; }

}  // namespace

TexturePackLink& texture_pack_link() { return data_screens().texture_pack_link; }

void reset_texture_pack_link() { texture_pack_link() = real_texture_pack_link(); }

namespace texture_import {

namespace {

// Runs on the check's own thread. Its three arguments are copies made by std::async on the menu
// thread, so it reads neither the settings nor the link while the menu may change them. Everything
// the review screen needs from the disk, apart from the test for a pack to replace, is gathered
// here to keep the menu from stalling.
Review check_task(const fs::path& folder, const std::string& setting, const fs::path& root) {
    Review review;
    review.check = gpu::check_texture_pack(folder, disc_id);
    const gpu::TexturePackLocation location = gpu::texture_pack_location(root, disc_id, setting);
    review.location_folder = location.folder;
    review.location_source = location.source;
    review.installed = gpu::summarize_texture_pack(review.location_folder, disc_id);
    review.free_space = gpu::texture_pack_free_space(root);
    std::error_code ec;
    // Both guards come before the comparison: an empty root means no pack was found, and a
    // location that does not exist cannot be the same folder.
    review.same_folder = !review.check.root.empty() && fs::exists(review.location_folder, ec) &&
                         same_object(review.check.root, review.location_folder);
    return review;
}

// Turns the pack on unless the environment decides it for this run.
void switch_texture_pack_on() {
    if (settings::overridden_by("video.texture_pack") != nullptr) return;
    settings::current().texture_pack = true;
    texture_pack_link().set_texture_pack(true);
}

}  // namespace

Import& import_state() {
    return data_screens().texture_pack;
}

// Compares the file-system objects and not the spelling, so a pack reached through a symbolic link
// or a relative path is still recognised as the same folder.
bool same_object(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

fs::path installed_pack_folder() { return texture_pack_link().textures_root() / disc_id; }

// Steps between import screens go through here so that the focus starts afresh on the new one.
// close_import() sets the screen itself, since the rows of the page take the focus then.
void set_screen(ImportScreen screen) {
    Import& s = import_state();
    s.screen = screen;
    s.focus.open();
}

// Leaves last_folder alone, so the next import can start browsing from there. rows_focus is a
// request that texture_pack_rows() answers once.
void close_import() {
    Import& s = import_state();
    s.screen = ImportScreen::closed;
    s.browser.reset();
    s.rows_focus = true;
}

void open_browser() {
    Import& s = import_state();
    s.browser = std::make_unique<FileBrowser>(import_start_folder(s.last_folder, FileBrowser::home()),
                                              folder_import_options([](const fs::path& folder) {
                                                  std::error_code ec;
                                                  // The error_code form reports a folder that cannot
                                                  // be read as one without textures.ini instead of
                                                  // throwing in the middle of a frame.
                                                  return fs::is_regular_file(folder / "textures.ini", ec);
                                              }));
    set_screen(ImportScreen::choosing);
}

void start_check(const fs::path& folder) {
    Import& s = import_state();
    s.checked_folder = folder;
    // Assigning over a running check's future waits for that check; its
    // review is dropped.
    try {
        s.pending_review = std::async(std::launch::async, check_task, folder, settings::current().texture_pack_folder,
                                      texture_pack_link().textures_root());
    } catch (const std::exception& e) {
        // No thread for the check: the review says so instead of waiting
        // for a result that never comes.
        Review refused;
        refused.check.folder = folder;
        refused.check.message = std::string("The folder cannot be checked now: ") + e.what();
        std::promise<Review> ready;
        ready.set_value(std::move(refused));
        // The value is already set, so take_review() finds this future ready at its next poll and
        // shows the message the way it shows a real review.
        s.pending_review = ready.get_future();
    }
    set_screen(ImportScreen::checking);
}

std::string log_review_line(const gpu::TexturePackCheck& check) {
    std::string line = "[texpack] import from " + gpu::texture_pack_path_text(check.folder) + ": ";
    if (!check.found()) return line + "no pack found";
    // The size is in whole units of 1,048,576 bytes, rounded down: 1,572,864 bytes are logged as 1
    // MB.
    line += gpu::texture_pack_path_text(check.root) + ", " + std::to_string(check.textures) + " keys, " +
            std::to_string(check.images) + " images, " + std::to_string(check.files) + " files, " +
            std::to_string(check.bytes >> 20) + " MB, " + std::to_string(check.missing) + " missing";
    if (!check.pack_id.empty()) line += ", made for " + check.pack_id;
    if (!check.message.empty()) line += "; refused: " + check.message;
    return line;
}

bool take_review() {
    Import& s = import_state();
    // valid() has to be tested first, because waiting on a future without a result is undefined.
    // get() below leaves the future invalid, so each review is taken once. The zero wait only
    // polls and never holds up the frame.
    if (!s.pending_review.valid() ||
        s.pending_review.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return false;
    }
    s.review = s.pending_review.get();
    say(log_review_line(s.review.check));
    set_screen(ImportScreen::review);
    return true;
}

void start_copy() {
    Import& s = import_state();
    const fs::path root = texture_pack_link().textures_root();
    std::error_code ignored;
    fs::create_directories(root, ignored);
    // finish_copy() reads held to tell whether it has asked the renderer yet, so a value left from
    // an earlier import would skip that request.
    s.held = false;
    s.cancelling = false;
    s.copy_started = std::chrono::steady_clock::now();
    try {
        s.copy.start(s.review.check, root);
    } catch (const std::exception& e) {
        // Nothing was copied; the menu must be free to close.
        Outcome failed;
        failed.message = std::string("cannot start the copy: ") + e.what();
        finish_import(std::move(failed));
        return;
    }
    set_screen(ImportScreen::copying);
}

void finish_import(Outcome outcome) {
    Import& s = import_state();
    s.outcome = std::move(outcome);
    set_screen(ImportScreen::result);
}

// Called every menu frame and advances the import by at most one stage: it waits for the copy,
// then asks the renderer to let go of the pack, then installs. The screen test makes the other
// frames free and keeps a finished copy from being installed twice, since finish_import() moves on
// to the result.
void finish_copy() {
    Import& s = import_state();
    if (s.screen != ImportScreen::copying) return;
    TexturePackLink& link = texture_pack_link();
    switch (s.copy.state()) {
    case gpu::TexturePackCopy::State::idle:
    case gpu::TexturePackCopy::State::copying: return;
    case gpu::TexturePackCopy::State::failed: {
        // The worker is joined before its error text is read and before the result screen allows
        // another import to start.
        s.copy.join();
        Outcome failed;
        failed.message = s.copy.error();
        finish_import(std::move(failed));
        return;
    }
    case gpu::TexturePackCopy::State::cancelled: {
        s.copy.join();
        Outcome cancelled;
        cancelled.cancelled = true;
        finish_import(std::move(cancelled));
        return;
    }
    case gpu::TexturePackCopy::State::done: break;
    }
    // Frames spent waiting for the hold come through here again, so join() is called repeatedly
    // and the state has to stay done in between.
    s.copy.join();
    if (!s.held) {
        // Makes the request go out once, however many frames the answer takes; the copy screen
        // also changes its title and disables Cancel by it.
        s.held = true;
        link.hold_texture_pack(true);
    }
    // The renderer lets go of the pack at a frame start; until then the old
    // folder may still be open.
    if (!link.texture_pack_held()) return;
    const fs::path root = link.textures_root();
    const fs::path backup = gpu::texture_pack_backup_directory(root, std::chrono::system_clock::now());
    fs::path moved_to;
    std::string error;
    Outcome outcome;
    if (gpu::install_staged_texture_pack(s.copy.staging, root, disc_id, backup, moved_to, error)) {
        // An empty setting means the pack in the data folder. A folder left here from an earlier
        // use in place would keep being read instead of the pack just installed.
        settings::current().texture_pack_folder.clear();
        switch_texture_pack_on();
        settings::mark_changed();
        outcome.ok = true;
        outcome.folder = root / disc_id;
        outcome.replaced = moved_to;
        outcome.textures = s.review.check.textures;
        std::string line = "[texpack] installed " + gpu::texture_pack_path_text(outcome.folder);
        if (!moved_to.empty()) line += "; the replaced pack is in " + gpu::texture_pack_path_text(moved_to);
        say(line);
    } else {
        gpu::discard_staged_texture_pack(s.copy.staging);
        outcome.message = error;
        // Set only when the old pack could not be put back.
        outcome.replaced = moved_to;
        say("[texpack] import failed: " + error);
    }
    // Done after success and failure alike, and in this order: the hold ends first, then the
    // reload opens whatever pack is now in the folder.
    link.hold_texture_pack(false);
    link.reload_texture_pack();
    s.held = false;
    finish_import(std::move(outcome));
}

void use_pack_in_place() {
    Import& s = import_state();
    const gpu::TexturePackCheck& check = s.review.check;
    std::string& setting = settings::current().texture_pack_folder;
    // Choosing the installed pack itself clears the setting, so the default location applies and
    // no path is stored that would go stale if the data folder moved.
    if (same_object(check.root, installed_pack_folder())) {
        setting.clear();
    } else {
        try {
            // If the conversion throws, the assignment has not happened, so the old setting stays
            // and the player gets a result screen with the reason.
            setting = path_to_utf8(check.root);
        } catch (const std::exception& e) {
            Outcome refused;
            refused.message = std::string("the folder's name cannot be stored: ") + e.what();
            finish_import(std::move(refused));
            return;
        }
    }
    switch_texture_pack_on();
    settings::mark_changed();
    texture_pack_link().reload_texture_pack();
    say("[texpack] using the pack in place: " + gpu::texture_pack_path_text(check.root));
    Outcome outcome;
    outcome.ok = true;
    outcome.in_place = true;
    outcome.folder = check.root;
    outcome.textures = check.textures;
    finish_import(std::move(outcome));
}

}  // namespace texture_import

bool texture_pack_screen_open() { return texture_import::import_state().screen != texture_import::ImportScreen::closed; }

// Stays true during a cancel as well, until finish_copy() sees that the copy has stopped and shows
// the result.
bool texture_pack_import_busy() { return texture_import::import_state().screen == texture_import::ImportScreen::copying; }

void texture_pack_import_tick() { texture_import::finish_copy(); }

}  // namespace zorvik::ui
