#pragma once

// The "sceDisplay" module and the frame hook that runs at every flip of the
// game's frame buffer: the frame goes to the renderer and the window, at the
// moment its VBlanks give, and periodic captures are taken.

#include <chrono>
#include <cstdint>
#include <optional>

namespace kestle {
class Runtime;
}

namespace zorvik {

class HleRegistrar;
namespace gpu {
class VulkanRenderer;
}

// Virtual microseconds of two VBlanks: the game's 30 frames per second.
inline constexpr std::uint64_t flip_grid_us = 33366;

void register_display(HleRegistrar& registrar);
// The renderer with the kernel's idle and poll hooks tied to it; made on the
// first call; null when rendering is turned off or cannot start.
gpu::VulkanRenderer* ensure_renderer();
// Called once with the renderer just made (the menu layer attaches there);
// the menu sits above this library, so start-up installs it.
void set_renderer_created_hook(void (*hook)(gpu::VulkanRenderer& renderer));
// Called every flip before the frame is presented: the interface drawn over
// the game.
void set_over_game_hook(void (*hook)());
void flip_frame(kestle::Runtime& runtime);

// The flip time t of a flip after one at `previous`: a flip two or three
// VBlanks later lands on the 30-per-second grid of the previous one.
std::uint64_t snap_flip_time(std::optional<std::uint64_t> previous, std::uint64_t t);
// A stored frame buffer address with no high byte is an offset into VRAM.
std::uint32_t shown_frame_address(std::uint32_t stored);
// Frames outside VRAM in the 32-bit format were drawn by the processor.
bool processor_drawn_frame(std::uint32_t address, std::uint32_t pixel_format);

}  // namespace zorvik
