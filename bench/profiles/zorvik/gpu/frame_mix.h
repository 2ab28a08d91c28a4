// The renderer rig and the synthetic draws of the renderer's benchmarks: a
// game-like frame is a clear, small 3D strips and the interface's sprites.
// Needs a Vulkan device and a window (the test X server on lavapipe).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

// The renderer's headers moved into the GE room; older trees keep them in gpu/.
#if __has_include("profiles/zorvik/gpu/ge/draw_call.h")
#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "profiles/zorvik/gpu/ge/vertex_decoder.h"
#else
#include "profiles/zorvik/gpu/draw_call.h"
#include "profiles/zorvik/gpu/vertex_decoder.h"
#endif
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/settings/settings.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu::bench {

struct Rig {
    VulkanRenderer renderer;
    kestle::GuestMemory memory{0x02000000};
    settings::Settings settings;
    std::string error;
    bool ready = false;
};

// One renderer with its window for the whole process. Presents do not wait
// for a display refresh, so a presented frame costs what the renderer makes.
inline Rig& rig() {
    static std::unique_ptr<Rig> r = [] {
        auto made = std::make_unique<Rig>();
        setenv("ZORVIK_NO_GPU_SELFTEST", "1", 0);
        RendererConfig config;
        config.data_folder = std::filesystem::temp_directory_path() / "vosk-draw-submission-bench";
        std::error_code ignored;
        std::filesystem::create_directories(config.data_folder, ignored);
        made->settings.present_mode = settings::PresentMode::immediate;
        config.settings = &made->settings;
        made->ready = made->renderer.initialize(config, made->error);
        return made;
    }();
    return *r;
}

inline Matrix4 identity() {
    Matrix4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

constexpr std::uint32_t frame_address = 0x04000000;

inline DrawCall base_draw() {
    DrawCall d;
    d.target.fb_address = frame_address;
    d.target.fb_width = 512;
    d.target.pixel_format = 3;
    d.world = d.view = d.projection = identity();
    d.viewport.x_scale = 240.0f;
    d.viewport.y_scale = -136.0f;
    d.viewport.x_center = 2048.0f + 240.0f;
    d.viewport.y_center = 2048.0f + 136.0f;
    d.viewport.offset_x = d.viewport.offset_y = 2048.0f;
    d.has_color = 1;
    d.depth.write_enabled = 0;
    return d;
}

// A small strip of a model: 4 vertices, with state that changes every 8 draws.
inline DrawCall direct_draw(int i) {
    DrawCall d = base_draw();
    d.prim = PrimitiveType::TriangleStrip;
    d.vertex_type = (3u << 7) | (7u << 2);
    const float x = -1.0f + 0.001f * float(i % 1000), y = 0.9f - 0.1f * float(i % 17);
    for (int k = 0; k < 4; ++k) {
        Vertex v;
        v.x = x + 0.01f * float(k & 1);
        v.y = y - 0.01f * float(k >> 1);
        v.color = 0xFF000000u | (0x1F1F1Fu * unsigned(i % 8));
        d.vertices.push_back(v);
    }
    d.alpha_test.enabled = 1;
    d.alpha_test.reference = static_cast<kestle::u32>((i / 8) % 4);
    return d;
}

// A through-mode sprite of the interface.
inline DrawCall sprite_draw(int i) {
    DrawCall d = base_draw();
    d.prim = PrimitiveType::Sprites;
    d.through = 1;
    d.vertex_type = (1u << 23) | (3u << 7) | (7u << 2);
    Vertex a, b;
    a.x = float(i % 470);
    a.y = float(i % 262);
    b.x = a.x + 8.0f;
    b.y = a.y + 8.0f;
    d.vertices = {a, b};
    return d;
}

// The whole picture cleared (colour, alpha and depth), as a frame begins.
inline DrawCall clear_draw() {
    DrawCall d = sprite_draw(0);
    d.clear_mode = 1;
    d.clear_flags = 7;
    d.vertices[0].x = d.vertices[0].y = 0.0f;
    d.vertices[1].x = 480.0f;
    d.vertices[1].y = 272.0f;
    return d;
}

// The clear, then three quarters of `draws` as 3D strips and a quarter as
// sprites; 0 draws leaves the clear alone.
inline std::vector<DrawCall> mixed_frame(int draws) {
    std::vector<DrawCall> frame{clear_draw()};
    for (int i = 0; i < draws * 3 / 4; ++i) frame.push_back(direct_draw(i));
    for (int i = 0; i < draws - draws * 3 / 4; ++i) frame.push_back(sprite_draw(i));
    return frame;
}

}  // namespace zorvik::gpu::bench
