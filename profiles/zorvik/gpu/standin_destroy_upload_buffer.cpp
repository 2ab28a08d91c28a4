// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::Impl::destroy_upload_buffer() { destroy_mapped_buffer(upload_staging); }

}  // namespace zorvik::gpu
