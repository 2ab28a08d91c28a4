// The picture of a mod's details: read, checked and decoded once per run.
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "profiles/zorvik/ui/data/mods_page.h"

namespace zorvik::ui {

namespace {

constexpr int largest_side = 1024;
std::atomic<std::uint64_t> decodes{0};

std::vector<unsigned char> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<ModPictureTexture> decode(const std::filesystem::path& path) {
    const std::vector<unsigned char> bytes = read_whole(path);
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    const int size = static_cast<int>(bytes.size());
    // The header alone says how large the picture is; a mod's picture can be
    // anything, so nothing larger than the screen shows is decoded at all.
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), size, &w, &h, &channels) == 0) return nullptr;
    if (w < 1 || h < 1 || w > largest_side || h > largest_side) return nullptr;
    ++decodes;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), size, &w, &h, &channels, 4);
    if (pixels == nullptr) return nullptr;
    auto texture = std::make_unique<ModPictureTexture>();
    if (w >= 1 && h >= 1 && w <= largest_side && h <= largest_side && ImGui::GetCurrentContext() != nullptr) {
        texture->width = w;
        texture->height = h;
        texture->data = IM_NEW(ImTextureData)();
        texture->data->Create(ImTextureFormat_RGBA32, w, h);
        std::memcpy(texture->data->GetPixels(), pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        ImGui::RegisterUserTexture(texture->data);
    } else {
        texture.reset();
    }
    stbi_image_free(pixels);
    return texture;
}

}  // namespace

ModPictureTexture::~ModPictureTexture() {
    if (data == nullptr) return;
    // At exit the GUI context may be gone with its texture list; the
    // backend has released the GPU side by then.
    if (ImGui::GetCurrentContext() != nullptr) ImGui::UnregisterUserTexture(data);
    IM_DELETE(data);
}

const ModPicture& mod_picture(const std::filesystem::path& path) {
    auto& pictures = mods_page_state().pictures;
    if (const auto found = pictures.find(path); found != pictures.end()) return found->second;
    ModPicture& entry = pictures[path];
    entry.tried = true;
    entry.texture = decode(path);
    return entry;
}

std::uint64_t mod_picture_decodes() { return decodes; }

}  // namespace zorvik::ui
