// Touch routing: the windowing library's finger events become calls on the
// touch scheme the settings choose, and both schemes are kept laid out for
// the window and the game picture inside it. Input from any other device
// ends touch input and lifts every finger.
#include <algorithm>
#include <cstdlib>

#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// Stick values past this (of 32767) mean the player took up the gamepad.
constexpr int gamepad_axis_takeover = 16001;

bool action_scheme(const settings::Settings& s) { return s.touch_layout == settings::TouchLayout::action; }

bool same_rect(const VkRect2D& a, const VkRect2D& b) {
    return a.offset.x == b.offset.x && a.offset.y == b.offset.y && a.extent.width == b.extent.width &&
           a.extent.height == b.extent.height;
}

// Whether this event shows the player using another device than the screen.
bool other_device(const SDL_Event& event) {
    switch (event.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: return true;
        // A touch also arrives as a synthesised mouse click; that one is not
        // another device.
        case SDL_EVENT_MOUSE_BUTTON_DOWN: return event.button.which != SDL_TOUCH_MOUSEID;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION: return std::abs(static_cast<int>(event.gaxis.value)) >= gamepad_axis_takeover;
        default: return false;
    }
}

}  // namespace

void VulkanRenderer::Impl::release_touch() {
    touch_controls.release_all();
    action_controls.release_all();
}

void VulkanRenderer::Impl::update_touch_layout() {
    if (!window) return;
    int w = 0;
    int h = 0;
    if (!SDL_GetWindowSize(window, &w, &h) || w <= 0 || h <= 0) return;
    const settings::Settings& s = live_settings();
    const float size = s.touch_size;
    const bool dpad = s.touch_dpad;
    const VkRect2D picture = picture_rect;
    const VkExtent2D drawable = swapchain_extent;

    TouchGeometry& last = touch_geometry;
    if (!last.made || last.width != w || last.height != h || !same_rect(last.picture, picture) ||
        last.drawable.width != drawable.width || last.drawable.height != drawable.height || last.size != size ||
        last.dpad != dpad) {
        last = TouchGeometry{true, w, h, picture, drawable, size, dpad};
        const float fw = static_cast<float>(w);
        const float fh = static_cast<float>(h);
        // The picture's margins, from drawable pixels into window units.
        input::touch::Insets in;
        if (drawable.width > 0 && drawable.height > 0) {
            const float dw = static_cast<float>(drawable.width);
            const float dh = static_cast<float>(drawable.height);
            const float px = static_cast<float>(picture.offset.x);
            const float py = static_cast<float>(picture.offset.y);
            const float pw = static_cast<float>(picture.extent.width);
            const float ph = static_cast<float>(picture.extent.height);
            in.left = px * fw / dw;
            in.top = py * fh / dh;
            in.right = (dw - pw - px) * fw / dw;
            in.bottom = (dh - ph - py) * fh / dh;
        }
        const float edge = 0.02f * std::min(fw, fh);
        in.left += edge;
        in.top += edge;
        in.right += edge;
        in.bottom += edge;
        touch_insets = in;
        touch_controls.set_layout(input::touch::make_layout(fw, fh, touch_insets, size, dpad));
    }
    // Placed again every time: the menu's layout editor changes the
    // placements without changing anything above.
    action_controls.set_layout(
        s.touch_actions, input::touch::safe_area(static_cast<float>(w), static_cast<float>(h), touch_insets), size);
}

void VulkanRenderer::Impl::handle_touch(const SDL_Event& event) {
    if (other_device(event)) {
        if (touch_active) {
            touch_active = false;
            release_touch();
        }
        return;
    }
    const bool finger = event.type == SDL_EVENT_FINGER_DOWN || event.type == SDL_EVENT_FINGER_UP ||
                        event.type == SDL_EVENT_FINGER_MOTION || event.type == SDL_EVENT_FINGER_CANCELED;
    if (!finger) return;
    const settings::Settings& s = live_settings();
    if (!s.touch_controls || !game_input) {
        release_touch();
        return;
    }
    int w = 0;
    int h = 0;
    if (!window || !SDL_GetWindowSize(window, &w, &h) || w <= 0 || h <= 0) return;
    update_touch_layout();

    const SDL_TouchFingerEvent& f = event.tfinger;
    const input::touch::Point p{static_cast<float>(w) * f.x, static_cast<float>(h) * f.y};
    const std::uint64_t id = f.fingerID;
    if (event.type == SDL_EVENT_FINGER_DOWN) touch_active = true;

    input::touch::Point drag;
    if (action_scheme(s)) {
        const std::uint64_t now = f.timestamp / 1000000;
        switch (event.type) {
            case SDL_EVENT_FINGER_DOWN: action_controls.finger_down(id, p, now); break;
            case SDL_EVENT_FINGER_MOTION: action_controls.finger_move(id, p, now); break;
            default: action_controls.finger_up(id, now); break;
        }
        drag = action_controls.take_camera_drag();
        // No haptic device is driven: the pulses are only counted.
        action_controls.take_haptics();
    } else {
        switch (event.type) {
            case SDL_EVENT_FINGER_DOWN: touch_controls.finger_down(id, p); break;
            case SDL_EVENT_FINGER_MOTION: touch_controls.finger_move(id, p); break;
            default: touch_controls.finger_up(id); break;
        }
        drag = touch_controls.take_camera_drag();
    }
    // Camera movement in fractions of the window height.
    touch_motion.dx += drag.x / static_cast<float>(h);
    touch_motion.dy += drag.y / static_cast<float>(h);
}

const input::touch::Controls& VulkanRenderer::touch_controls() const {
    static const input::touch::Controls none;
    if (!impl_) return none;
    impl_->update_touch_layout();
    return impl_->touch_controls;
}

const input::touch::ActionControls& VulkanRenderer::action_touch_controls() const {
    static const input::touch::ActionControls none;
    if (!impl_) return none;
    impl_->update_touch_layout();
    return impl_->action_controls;
}

}  // namespace zorvik::gpu
