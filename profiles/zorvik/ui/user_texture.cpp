/*
 * Takes a texture off ImGui's list before freeing it, so the list keeps no dangling pointer.
 */
#include "profiles/zorvik/ui/user_texture.h"

#include <imgui_internal.h>

namespace zorvik::ui {

void release_user_texture(ImTextureData* texture) {
    if (texture == nullptr) return;
    if (ImGui::GetCurrentContext() != nullptr) ImGui::UnregisterUserTexture(texture);
    IM_DELETE(texture);
}

}  // namespace zorvik::ui
