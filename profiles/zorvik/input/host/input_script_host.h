#pragma once

// The input script driven from the renderer's event pump: started at the
// first pump with a window and ticked once per pump, before the events are
// read, so that what a step pushes is handled in the same pump.

namespace zorvik::gpu {

class VulkanRenderer;

void drive_input_script(VulkanRenderer& renderer);

}  // namespace zorvik::gpu
