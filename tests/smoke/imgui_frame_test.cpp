// One Dear ImGui frame through its SDL3 platform backend and Vulkan renderer
// backend, drawn into a swapchain image that is read back and presented.
#include "tests/smoke/vulkan_window.h"

#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_vulkan.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The backend reports every Vulkan result here; any failure fails the test.
void check_imgui_vk(VkResult result) {
  // ADD_FAILURE records the problem and returns, so no exception unwinds through the backend that
  // made the call. Positive codes such as VK_SUBOPTIMAL_KHR count as failures here too.
  if (result != VK_SUCCESS) {
    ADD_FAILURE() << "ImGui Vulkan backend: a Vulkan call returned " << smoke::vk_result_name(result);
  }
}

// Render pass and framebuffers for the swapchain; the pass leaves the image
// ready for the read-back copy.
class Target {
 public:
  // Builds one framebuffer per swapchain view, in view order, so the image index from begin_frame
  // also selects the framebuffer. The window must have been opened with a usage that gives it
  // views.
  explicit Target(const smoke::VulkanWindow& vk) : device_(vk.device()) {
    VkAttachmentDescription colour{};
    colour.format = vk.format();
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // UNDEFINED accepts the image in whatever layout it arrives and drops its old contents, which
    // costs nothing because loadOp clears it.
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // This is the layout finish_frame_and_present names as the source of its copy, so no separate
    // barrier is needed between the pass and the copy.
    colour.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    VkSubpassDependency deps[2]{};
    // Holds the move out of UNDEFINED until the colour output stage, so that it comes after the
    // submit's wait for the acquired image. There are no earlier writes to make available, so
    // srcAccessMask stays 0.
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Makes the colour writes and the final layout change complete and visible before the transfer
    // stage reads the image. Without it the read-back copy could race the drawing.
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &colour;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = deps;
    smoke::check_vk(vkCreateRenderPass(device_, &info, nullptr, &pass_), "vkCreateRenderPass");
    for (VkImageView view : vk.image_views()) {
      VkFramebufferCreateInfo fb{};
      fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
      fb.renderPass = pass_;
      fb.attachmentCount = 1;
      fb.pAttachments = &view;
      fb.width = vk.extent().width;
      fb.height = vk.extent().height;
      fb.layers = 1;
      VkFramebuffer handle = VK_NULL_HANDLE;
      smoke::check_vk(vkCreateFramebuffer(device_, &fb, nullptr, &handle), "vkCreateFramebuffer");
      framebuffers_.push_back(handle);
    }
  }
  // The device must be idle because a framebuffer or pass may not be destroyed while commands
  // still use it. The device itself belongs to the VulkanWindow, which therefore has to outlive
  // this object.
  ~Target() {
    vkDeviceWaitIdle(device_);
    for (VkFramebuffer fb : framebuffers_) vkDestroyFramebuffer(device_, fb, nullptr);
    vkDestroyRenderPass(device_, pass_, nullptr);
  }
  // A copy would hold the same handles and destroy them a second time.
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  VkRenderPass pass() const { return pass_; }
  VkFramebuffer framebuffer(std::uint32_t index) const { return framebuffers_.at(index); }

 private:
  VkDevice device_;
  VkRenderPass pass_ = VK_NULL_HANDLE;
  std::vector<VkFramebuffer> framebuffers_;
};

// Owns the ImGui context and both backends, shut down before the device goes.
class ImGuiSession {
 public:
  // The platform backend starts first, then the renderer. The renderer builds its pipeline against
  // the given pass, so drawing has to happen inside that pass or one compatible with it.
  ImGuiSession(const smoke::VulkanWindow& vk, VkRenderPass pass) : device_(vk.device()) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A test must not leave settings or logs in the working folder.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    if (!ImGui_ImplSDL3_InitForVulkan(vk.window())) smoke::fail("ImGui", "ImGui_ImplSDL3_InitForVulkan failed");
    sdl_ = true;
    ImGui_ImplVulkan_InitInfo info{};
    info.ApiVersion = vk.api_version();
    info.Instance = vk.instance();
    info.PhysicalDevice = vk.physical_device();
    info.Device = vk.device();
    info.QueueFamily = vk.queue_family();
    info.Queue = vk.queue();
    // A non-zero size makes the backend create and own its descriptor pool, so the test supplies
    // none.
    info.DescriptorPoolSize = IMGUI_IMPL_VULKAN_MINIMUM_IMAGE_SAMPLER_POOL_SIZE;
    info.RenderPass = pass;
    info.MinImageCount = vk.min_image_count();
    // The real number of swapchain images, which may be higher than the minimum that was asked
    // for.
    info.ImageCount = static_cast<std::uint32_t>(vk.images().size());
    // Has to agree with the sample count of the attachment in Target's pass.
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = check_imgui_vk;
    if (!ImGui_ImplVulkan_Init(&info)) smoke::fail("ImGui", "ImGui_ImplVulkan_Init failed");
    vulkan_ = true;
  }
  ~ImGuiSession() {
    // The backend's buffers and textures may still be in use by the last frame. After the wait,
    // teardown runs in reverse: renderer, platform, then the context that both keep their state
    // in.
    vkDeviceWaitIdle(device_);
    if (vulkan_) ImGui_ImplVulkan_Shutdown();
    if (sdl_) ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
  }
  ImGuiSession(const ImGuiSession&) = delete;
  ImGuiSession& operator=(const ImGuiSession&) = delete;

 private:
  VkDevice device_;
  bool sdl_ = false;
  bool vulkan_ = false;
};

// Declaration order matters here: the session needs the target's pass and both need the window's
// device. Locals are destroyed in reverse, so the session goes first and the window last.
TEST(SmokeImGui, FrameDrawsThroughSdl3AndVulkanBackends) {
  smoke::VulkanWindow vk("Vosk smoke: Dear ImGui", 320, 240, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  Target target(vk);
  ImGuiSession session(vk, target.pass());

  // begin_frame fills this in. The same value must then pick the framebuffer and go to
  // finish_frame_and_present, or the test would draw into one image and read back another.
  std::uint32_t index = 0;
  VkCommandBuffer cmd = vk.begin_frame(index);
  // Both backends go before ImGui::NewFrame, since the SDL one supplies the display size and time
  // step that NewFrame works with.
  ImGui_ImplVulkan_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(8, 8));
  ImGui::SetNextWindowSize(ImVec2(160, 80));
  ImGui::Begin("Vosk smoke");
  ImGui::TextUnformatted("stack works");
  ImGui::End();
  // An opaque block away from the window: a pixel with a known expected value.
  ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(240, 160), ImVec2(300, 220),
                                                IM_COL32(255, 0, 0, 255));
  // Closes the frame and builds the draw data, which stays usable until the next NewFrame.
  ImGui::Render();
  ImDrawData* draw = ImGui::GetDrawData();
  ASSERT_NE(draw, nullptr) << "ImGui: no draw data after Render()";
  EXPECT_GT(draw->TotalVtxCount, 0) << "ImGui: the frame produced no vertices";
  EXPECT_GT(draw->CmdListsCount, 0) << "ImGui: the frame produced no draw lists";
  EXPECT_EQ(draw->DisplaySize.x, static_cast<float>(vk.extent().width))
      << "ImGui SDL3 backend: display size differs from the swapchain";
  EXPECT_EQ(draw->DisplaySize.y, static_cast<float>(vk.extent().height))
      << "ImGui SDL3 backend: display size differs from the swapchain";

  VkClearValue clear{};
  clear.color = {{0.2f, 0.4f, 0.6f, 1.0f}};
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = target.pass();
  begin.framebuffer = target.framebuffer(index);
  begin.renderArea.extent = vk.extent();
  begin.clearValueCount = 1;
  begin.pClearValues = &clear;
  vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
  // Must be recorded between begin and end of the pass, because it issues draw calls without
  // starting a pass of its own.
  ImGui_ImplVulkan_RenderDrawData(draw, cmd);
  // Ending the pass is what moves the image to the transfer source layout that the next call
  // relies on.
  vkCmdEndRenderPass(cmd);
  vk.finish_frame_and_present(index);

  // The font atlas reaches the GPU through the backend's texture path.
  const ImTextureData* atlas = ImGui::GetIO().Fonts->TexData;
  ASSERT_NE(atlas, nullptr) << "ImGui: no font atlas";
  // The status becomes OK once the backend has handled the texture, so this check has to come
  // after RenderDrawData.
  EXPECT_EQ(atlas->Status, ImTextureStatus_OK) << "ImGui Vulkan backend: font atlas not uploaded";
  EXPECT_NE(atlas->GetTexID(), ImTextureID_Invalid) << "ImGui Vulkan backend: font atlas has no id";

  // Expected values go through encode because the surface may be UNORM or sRGB. Red is the same in
  // both, as 0 and 1 map to 0 and 255; the background is 51, 102, 153 in UNORM but differs in
  // sRGB.
  const smoke::Rgba red = vk.encode(1.0f, 0.0f, 0.0f, 1.0f);
  const smoke::Rgba background = vk.encode(0.2f, 0.4f, 0.6f, 1.0f);
  // The centre of the block, which spans 240 to 300 across and 160 to 220 down, well away from its
  // antialiased edges.
  const smoke::Rgba block = vk.pixel(270, 190);
  EXPECT_TRUE(smoke::near(block, red)) << "ImGui Vulkan backend: drawn block reads "
                                       << smoke::to_string(block) << ", want " << smoke::to_string(red);
  // At a width of 320 this is (316, 4), outside both the block and the ImGui window, so the clear
  // colour must show through.
  const smoke::Rgba corner = vk.pixel(vk.extent().width - 4, 4);
  EXPECT_TRUE(smoke::near(corner, background)) << "Vulkan: cleared area reads " << smoke::to_string(corner)
                                               << ", want " << smoke::to_string(background);
  // The window covers 8 to 168 across and 8 to 88 down, so this point lies inside it. With
  // tolerance 0, a difference of one level in one channel is enough to count as drawn.
  const smoke::Rgba inside = vk.pixel(80, 60);
  EXPECT_FALSE(smoke::near(inside, background, 0))
      << "ImGui Vulkan backend: nothing drawn where the ImGui window is";
  // The messages are collected while the frame runs. When the layer is not installed nothing is
  // collected, and this check passes without having tested anything.
  EXPECT_THAT(vk.validation_errors(), ::testing::IsEmpty()) << "Vulkan validation layer";
}

}  // namespace
