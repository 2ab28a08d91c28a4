// Switching the texture pack on and off between frames, and its status text
// for the texture-pack page. A switch drops every GPU texture, so the next
// frame decodes the game's textures again and looks them up in the new pack.
#include <cstdio>
#include <system_error>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_ini.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::gpu {
namespace {

// The same id goes into the folder choice and into `TexturePack::open`, so both work for one game.
constexpr const char* disc_id = "TQRZ04172";

}  // namespace

// The map, the sizes and the byte count describe the same copies, so they are reset together.
void VulkanRenderer::Impl::drop_ui_copies() {
    for (auto& entry : ui_copies) {
        if (entry.second.set) destroy_texture(entry.second);
    }
    ui_copies.clear();
    ui_copy_sizes.clear();
    ui_copy_bytes = 0;
}

void VulkanRenderer::Impl::apply_texture_pack() {
    const bool wanted = texture_pack_enabled && !texture_pack_held;
    if (wanted == texture_pack_applied && !texture_pack_reload) return;
    // Recorded before the pack is opened, so a pack that fails to open is not tried again on the
    // next call, only after a reload request or a change of the wanted state.
    texture_pack_applied = wanted;
    texture_pack_reload = false;
    if (device) vkDeviceWaitIdle(device);
    // With the device idle, GPU objects can be destroyed. The replacements go before the pack
    // because `clear` may hand waiting images back to it, so it has to live until
    // `texture_pack.reset()` below.
    replacements.clear();
    for (FrameSlot& s : frame_slots) {
        for (Texture& t : s.retired) destroy_texture(t);
        s.retired.clear();
    }
    for (auto& entry : textures) destroy_texture(entry.second);
    textures.clear();
    drop_ui_copies();
    eviction_mark = texture_counter;
    ++texture_generation;
    list_textures.clear();
    last_list_texture = nullptr;
    texture_pack.reset();
    texture_pack_status.clear();
    if (!wanted) {
        texture_pack_status = texture_pack_held ? "Updating" : "Off";
        return;
    }
    const std::string& setting =
        settings_record ? settings_record->texture_pack_folder : settings::current().texture_pack_folder;
    texture_pack_place = texture_pack_location(data_folder / "textures", disc_id, setting);
    std::string error;
    texture_pack = TexturePack::open(texture_pack_place.folder, disc_id, error);
    if (texture_pack) {
        texture_pack_status = std::to_string(texture_pack->entry_count()) + " textures";
        log_line("[texpack] " + std::to_string(texture_pack->entry_count()) + " textures from " +
                 texture_pack_path_text(texture_pack_place.folder));
        return;
    }
    std::error_code ec;
    // A folder that exists was refused for the reason in `error`; a missing one is reported by
    // path only when it is not the default folder.
    if (std::filesystem::is_directory(texture_pack_place.folder, ec)) {
        texture_pack_status = "Not loaded: " + error;
    } else if (texture_pack_place.source != TexturePackLocation::Source::default_folder) {
        texture_pack_status = "Folder missing: " + texture_pack_path_text(texture_pack_place.folder);
    } else {
        texture_pack_status = "Not installed";
    }
    log_line("[texpack] " + error);
}

void VulkanRenderer::set_texture_pack(bool on) {
    // Only the wish is stored here; `apply_texture_pack` compares it with the applied state and
    // does the work.
    if (impl_) impl_->texture_pack_enabled = on;
}

void VulkanRenderer::reload_texture_pack() {
    if (impl_) impl_->texture_pack_reload = true;
}

void VulkanRenderer::hold_texture_pack(bool hold) {
    if (impl_) impl_->texture_pack_held = hold;
}

bool VulkanRenderer::texture_pack_held() const {
    // The hold flag alone is not enough: until `apply_texture_pack` has run, the old pack is still
    // loaded, so this turns true only once it is gone.
    return impl_ && impl_->texture_pack_held && !impl_->texture_pack_applied && !impl_->texture_pack;
}

std::string VulkanRenderer::texture_pack_status() const {
    if (!impl_) return {};
    const Impl& r = *impl_;
    if (r.texture_pack_held) return "Updating";
    // While a change is still to be applied, the stored text describes the previous state, so the
    // answer comes from the flags.
    if (r.texture_pack_enabled != r.texture_pack_applied || r.texture_pack_reload) {
        return r.texture_pack_enabled ? "Loading" : "Off";
    }
    if (r.texture_pack) {
        // Whole megabytes, rounded down: 5000000 resident bytes show as 4 MB.
        return r.texture_pack_status + ", " + std::to_string(r.replacements.resident_count()) + " on the GPU (" +
               std::to_string(r.replacements.resident_bytes() / 1048576) + " MB)";
    }
    return r.texture_pack_status;
}

}  // namespace zorvik::gpu
