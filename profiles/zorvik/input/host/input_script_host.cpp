/*
 * Connects the input script to the renderer through an adapter that forwards its calls. Each call
 * of drive_input_script points the adapter at the given renderer, registers it, attaches the
 * script and then ticks it unless layer_ticks() is true.
 */
#include "profiles/zorvik/input/host/input_script_host.h"

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/input/input_script.h"

namespace zorvik::gpu {
namespace {

// The renderer as the script sees it: its window, scripted input and keys,
// and window captures.
class ScriptRenderer final : public ::zorvik::ui::script::Renderer {
public:
    // Null until the first drive_input_script call; the overrides test it and then do nothing or
    // return null.
    VulkanRenderer* renderer = nullptr;

    SDL_Window* window() override { return renderer ? renderer->window() : nullptr; }
    void set_scripted_input(bool on) override {
        if (renderer) renderer->set_scripted_input(on);
    }
    void set_scripted_key(int scancode, bool down) override {
        if (renderer) renderer->set_scripted_key(scancode, down);
    }
    void capture_window(const std::filesystem::path& path) override {
        if (renderer) renderer->capture_window(path);
    }
};

}  // namespace


void drive_input_script(VulkanRenderer& renderer) {
    // Static, so its address stays valid after the call returns.
    static ScriptRenderer host;
    host.renderer = &renderer;
    ::zorvik::ui::script::set_renderer(&host);
    ::zorvik::ui::script::attach();
    if (!::zorvik::ui::script::layer_ticks()) ::zorvik::ui::script::tick();
}

}  // namespace zorvik::gpu
