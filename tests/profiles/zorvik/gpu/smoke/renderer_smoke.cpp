// Starts the renderer as the program does and, with --draw, renders two
// through-mode sprites into the target at 0x04000000, checks the picture
// against a reference drawn on the CPU and writes the frame back to guest
// memory. Prints the renderer's own lines plus a few "smoke:" lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>

#include "profiles/zorvik/gpu/pipelines/pipeline_key.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"
#include "runtime/guest_memory.h"

namespace {

using zorvik::gpu::DrawCall;
using zorvik::gpu::GpuVertex;
using zorvik::gpu::VulkanRenderer;

constexpr std::uint32_t frame_address = 0x04000000;

// Two opposite corners in the 480x272 coordinates of the guest screen, whatever the size of the
// target.
struct Sprite {
    float x0, y0, x1, y1;
    std::uint32_t color;  // red in the low byte
};
// The two overlap from x 200 to 240 and y 100 to 136, so a wrong drawing order shows up in the
// picture.
constexpr Sprite sprites[2] = {{16, 8, 240, 136, 0xFF2040E0u}, {200, 100, 464, 264, 0xFF30C010u}};
constexpr std::uint32_t background = 0xFF000000u;

// Builds both sprites as one draw call, with two vertices per sprite for its opposite corners. The
// address, the width 512 and the format 3 have to agree with what draw_and_check passes to the
// write-back.
DrawCall sprite_group() {
    DrawCall draw;
    draw.prim = zorvik::gpu::PrimitiveType::Sprites;
    draw.through = 1;
    draw.has_color = 1;
    draw.target.fb_address = frame_address;
    draw.target.fb_width = 512;
    draw.target.pixel_format = 3;
    draw.depth.write_enabled = 0;
    for (const Sprite& s : sprites) {
        zorvik::gpu::Vertex a, b;
        a.x = s.x0, a.y = s.y0, b.x = s.x1, b.y = s.y1;
        a.color = b.color = s.color;
        draw.vertices.push_back(a);
        draw.vertices.push_back(b);
    }
    return draw;
}

// The picture at the target's size: each pixel centre inside a sprite takes
// its colour, later sprites over earlier ones.
std::vector<std::uint32_t> reference(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> out(std::size_t{width} * height, background);
    // Scales target pixels back to guest coordinates. At 960 wide the factor is 0.5: pixel 31 has
    // its centre at 15.75, left of the first sprite, and pixel 32 at 16.25, inside it.
    const float sx = 480.0f / float(width), sy = 272.0f / float(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const float gx = (float(x) + 0.5f) * sx, gy = (float(y) + 0.5f) * sy;
            for (const Sprite& s : sprites) {
                // Left and top edges belong to the sprite, right and bottom edges do not. The loop
                // goes on after a hit so that the later sprite wins.
                if (gx >= s.x0 && gx < s.x1 && gy >= s.y0 && gy < s.y1) out[std::size_t{y} * width + x] = s.color;
            }
        }
    }
    return out;
}

// Largest difference among the four 8-bit channels. 0xFF2040E0 against 0xFF2043E0 gives 3. The
// channels become signed before the subtraction, as either one may be larger.
int channel_difference(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        if (d > worst) worst = d;
    }
    return worst;
}

// Drives a frame by hand instead of through submit and present. The order matters: begin the frame
// and the pass, clear, draw, end the pass, record the write-back, submit, and only then read any
// result.
bool draw_and_check(VulkanRenderer::Impl& r) {
    std::string error;
    r.begin_frame();
    if (!r.begin_pass(frame_address, 0)) {
        std::printf("smoke: no pass: %s\n", r.last_error.c_str());
        return false;
    }
    VkClearAttachment clear{};
    clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // Opaque black, the same as the background the reference starts from.
    clear.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkClearRect rect{{{0, 0}, r.target_extent}, 0, 1};
    vkCmdClearAttachments(r.command_buffer, 1, &clear, 1, &rect);

    const DrawCall draw = sprite_group();
    std::vector<GpuVertex> vertices;
    // Turns the corner pairs into the vertices that are really drawn, so the draw count comes from
    // this vector and not from the draw call.
    zorvik::gpu::expand_primitive(draw, false, vertices);
    // Byte offset in the mapped ring buffer. The copy below and the vertex buffer binding must use
    // the same one.
    const VkDeviceSize at = 8192;
    std::memcpy(static_cast<std::uint8_t*>(r.ring_buffer.mapped) + at, vertices.data(),
                vertices.size() * sizeof(GpuVertex));
    const VkPipeline pipeline = r.find_pipeline(zorvik::gpu::pipeline_key_for(draw, false, {}));
    if (!pipeline) {
        std::printf("smoke: no pipeline\n");
        return false;
    }
    VkCommandBuffer cb = r.command_buffer;
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    // Viewport and scissor are set to the whole target for this draw, so the picture scales with
    // the internal size.
    const VkViewport viewport{0, 0, float(r.target_extent.width), float(r.target_extent.height), 0, 1};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, r.target_extent};
    vkCmdSetScissor(cb, 0, 1, &scissor);
    const float constants[4] = {0, 0, 0, 0};
    vkCmdSetBlendConstants(cb, constants);
    // The sprites carry no texture, so the white one fills that slot; the layout is bound with
    // both sets.
    const VkDescriptorSet sets[2] = {r.white_texture.set, r.lighting_set};
    // Vulkan wants one offset per dynamic descriptor in the bound sets, here three, all at the
    // start.
    const std::uint32_t offsets[3] = {0, 0, 0};
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline_layout, 0, 2, sets, 3, offsets);
    vkCmdBindVertexBuffers(cb, 0, 1, &r.ring_buffer.buffer, &at);
    const zorvik::gpu::PushBlock push = zorvik::gpu::push_block_for(draw, 0, 1, 1);
    vkCmdPushConstants(cb, r.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof push, &push);
    vkCmdDraw(cb, static_cast<std::uint32_t>(vertices.size()), 1, 0, 0);
    ++r.draws_submitted;
    // Ended before the write-back is recorded, since Vulkan allows neither image copies nor
    // dispatches inside a render pass.
    r.end_pass();

    // at() throws if the pass left no target under this address.
    zorvik::gpu::Target& target = r.targets.at(frame_address);
    // If recording the write-back fails, the frame is not submitted.
    if (!r.record_writeback(target, frame_address, 512, 3, error) || !r.submit_frame(error)) {
        std::printf("smoke: frame failed: %s\n", error.c_str());
        return false;
    }
    std::vector<std::uint32_t> pixels;
    if (!r.read_image(target.color_image, r.target_extent, pixels, error)) {
        std::printf("smoke: read_image failed: %s\n", error.c_str());
        return false;
    }
    const std::vector<std::uint32_t> want = reference(r.target_extent.width, r.target_extent.height);
    std::size_t wrong = 0;
    // Adds 1 for each pixel with a channel more than one step off; a single step is allowed for
    // rounding.
    for (std::size_t i = 0; i < want.size(); ++i) wrong += channel_difference(pixels[i], want[i]) > 1;
    std::printf("smoke: picture %ux%u, %zu pixels off by more than 1\n", r.target_extent.width,
                r.target_extent.height, wrong);

    // The write-back: collected from the slot, stored as 8888 into guest VRAM.
    r.collect_writeback(r.slot, true);
    kestle::GuestMemory memory(0x02000000);
    std::size_t stored = 0, matching = 0;
    // If no frame came back, both counts stay 0 and the function returns false.
    if (r.writeback.frame.ready) {
        const auto& frame = r.writeback.frame;
        for (std::uint32_t y = 0; y < zorvik::gpu::writeback_height; ++y) {
            for (std::uint32_t x = 0; x < zorvik::gpu::writeback_width; ++x) {
                const std::uint32_t p = frame.pixels[std::size_t{y} * zorvik::gpu::writeback_width + x];
                // Rows are stride pixels apart, not the picture width. With a stride of 512, pixel
                // (10, 2) lands (2 * 512 + 10) * 4 = 4136 bytes after the address.
                memory.store32(frame.address + (y * frame.stride + x) * 4, p);
                ++stored;
            }
        }
        // At 480x272 the scale is 1, so this reference can be compared directly with guest pixels.
        const std::vector<std::uint32_t> small = reference(480, 272);
        for (std::uint32_t y = 0; y < 272; ++y) {
            for (std::uint32_t x = 0; x < 480; ++x) {
                // Reads with the address and stride the draw asked for, not those the frame
                // reported, so a disagreement between them lowers the count.
                matching += channel_difference(memory.load32(frame_address + (y * 512 + x) * 4),
                                               small[std::size_t{y} * 480 + x]) <= 1;
            }
        }
        // Marks the frame as consumed.
        r.writeback.frame.ready = false;
    }
    std::printf("smoke: write-back stored %zu pixels, %zu match\n", stored, matching);
    std::fflush(stdout);
    // Decided by the picture and by how many pixels were written back; the number that match is
    // only printed.
    return wrong == 0 && stored == zorvik::gpu::writeback_pixels;
}

// One empty frame, as a game frame with nothing drawn.
bool empty_frame(VulkanRenderer::Impl& r) {
    std::string error;
    r.begin_frame();
    if (!r.submit_frame(error)) {
        std::printf("smoke: frame failed: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The texture-pack switches through frame starts, with textures on the GPU
// that every change of the pack drops.
bool switch_texture_pack(VulkanRenderer& renderer) {
    VulkanRenderer::Impl& r = renderer.impl();
    // Prints the status text at each stage, so the output shows which changes act at once and
    // which wait for a frame start.
    auto status = [&](const char* when) {
        std::printf("smoke: texture pack %s: %s\n", when, renderer.texture_pack_status().c_str());
    };
    status("at start");
    const std::uint32_t white = 0xFFFFFFFFu;
    // One entry goes into each map, so that the zero or non-zero sizes printed after the reload
    // mean something.
    r.textures[1] = r.create_texture(1, 1, &white);
    r.ui_copies[2] = r.create_texture(1, 1, &white);
    renderer.set_sharp_textures(true);  // rewrites every texture set
    renderer.reload_texture_pack();
    status("reload asked");
    // The reload above is only a request; starting a frame is what carries it out.
    if (!empty_frame(r)) return false;
    std::printf("smoke: after the reload %zu textures, %zu interface copies\n", r.textures.size(), r.ui_copies.size());
    status("after the reload");
    renderer.hold_texture_pack(true);
    // A frame passes while the pack is held, so the hold can take effect before it is reported.
    if (!empty_frame(r)) return false;
    std::printf("smoke: held %s\n", renderer.texture_pack_held() ? "yes" : "no");
    status("held");
    renderer.hold_texture_pack(false);
    status("released");
    // The release also needs a frame start before the pack is open again, hence a status line on
    // either side.
    if (!empty_frame(r)) return false;
    status("reopened");
    renderer.set_texture_pack(false);
    if (!empty_frame(r)) return false;
    status("off");
    std::fflush(stdout);
    return true;
}

// The interface backend on the renderer's swapchain.
bool start_interface(VulkanRenderer& renderer) {
    std::string error;
    // Tried before any ImGui context exists, to see that the call comes back with an answer; the
    // result is printed and does not affect the return value.
    const bool without = renderer.initialize_ui(error);
    std::printf("smoke: interface without a context: %s\n", without ? "ready" : error.c_str());
    ImGui::CreateContext();
    // Drops the text left by the first attempt so that it cannot show up in the next line.
    error.clear();
    // The second call checks that starting an interface that is already running succeeds too; it
    // is made only if the first one worked.
    const bool ready = renderer.initialize_ui(error) && renderer.initialize_ui(error);
    std::printf("smoke: interface %s%s\n", ready ? "ready" : "failed: ", error.c_str());
    renderer.begin_ui_frame();
    // A remade swapchain brings its interface framebuffers back.
    VulkanRenderer::Impl& r = renderer.impl();
    // Views must not be destroyed while the GPU may still be using them, so all work is finished
    // first.
    vkDeviceWaitIdle(r.device);
    r.destroy_swapchain_views();
    const bool remade = r.create_swapchain(error);
    // Each swapchain view needs its own interface framebuffer, so the two counts are compared
    // after the remake.
    std::printf("smoke: after remaking the swapchain %zu interface framebuffers, %s\n", r.ui_framebuffers.size(),
                r.ui_framebuffers.size() == r.swapchain_views.size() ? "one per view" : "not one per view");
    std::fflush(stdout);
    return ready && remade;
}

}  // namespace

// Exit code 0 means the requested checks passed, 1 that the renderer did not start and 2 that a
// check failed.
int main(int argc, char** argv) {
    bool draw = false, texture_pack = false, interface = false;
    zorvik::gpu::RendererConfig config;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--draw") == 0) {
            draw = true;
        } else if (std::strcmp(argv[i], "--texture-pack") == 0) {
            texture_pack = true;
        } else if (std::strcmp(argv[i], "--interface") == 0) {
            interface = true;
        } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            config.data_folder = argv[++i];
        }
    }
    VulkanRenderer renderer;
    std::string error;
    if (!renderer.initialize(config, error)) {
        std::printf("smoke: initialisation failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("smoke: status %s\n", renderer.gpu_compat_status().c_str());
    std::printf("smoke: problem %s\n", renderer.gpu_problem().c_str());
    std::printf("smoke: pipeline cache %s\n", renderer.impl().pipeline_cache ? "on" : "off");
    std::fflush(stdout);
    std::printf("smoke: texture pack status %s\n", renderer.texture_pack_status().c_str());
    std::fflush(stdout);
    // Without --draw the result starts as true and the drawing check is skipped.
    bool ok = !draw || draw_and_check(renderer.impl());
    // The call stands left of the && so that it runs even when an earlier check has failed; the
    // next line does the same.
    if (texture_pack) ok = switch_texture_pack(renderer) && ok;
    if (interface) ok = start_interface(renderer) && ok;
    // Comes before the context is destroyed, because the ImGui backend still needs its context
    // while it shuts down.
    renderer.shutdown();
    // A context exists only if --interface created one.
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    return ok ? 0 : 2;
}
