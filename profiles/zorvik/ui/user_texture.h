#pragma once

// Textures the interface makes for itself (game text strips, button icons,
// mod pictures) and registers with the GUI context.

#include <imgui.h>

namespace zorvik::ui {

// Unregisters `texture` while a context is current and frees it; nothing for
// null. At exit the context may be gone with its texture list, and the
// backend has released the GPU side by then.
void release_user_texture(ImTextureData* texture);

}  // namespace zorvik::ui
