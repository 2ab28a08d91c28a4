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
#include "profiles/zorvik/ui/user_texture.h"

namespace zorvik::ui {

namespace {

std::atomic<std::uint64_t> decodes{0};

std::vector<unsigned char> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool shown_size(int w, int h) { return w >= 1 && h >= 1 && w <= mod_picture_side_limit && h <= mod_picture_side_limit; }

std::unique_ptr<ModPictureTexture> make_texture(const ModPicturePixels& pixels) {
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    auto texture = std::make_unique<ModPictureTexture>();
    texture->width = pixels.width;
    texture->height = pixels.height;
    texture->data = IM_NEW(ImTextureData)();
    texture->data->Create(ImTextureFormat_RGBA32, pixels.width, pixels.height);
    std::memcpy(texture->data->GetPixels(), pixels.rgba.data(), pixels.rgba.size());
    ImGui::RegisterUserTexture(texture->data);
    return texture;
}

}  // namespace

std::optional<ModPicturePixels> decode_mod_picture(std::span<const unsigned char> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const int size = static_cast<int>(bytes.size());
    // The header alone says how large the picture is; a mod's picture can be
    // anything, so nothing larger than the screen shows is decoded at all.
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), size, &w, &h, &channels) == 0 || !shown_size(w, h)) return std::nullopt;
    // The library turns a 16-bit PNM into four channels with its 8-bit
    // converter and then reads it as 16-bit samples, past the end of the
    // buffer: only PNG is decoded at 16 bits.
    static constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool png = bytes.size() >= sizeof png_signature && std::memcmp(bytes.data(), png_signature, 8) == 0;
    if (!png && stbi_is_16_bit_from_memory(bytes.data(), size) != 0) return std::nullopt;
    ++decodes;
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), size, &w, &h, &channels, 4);
    if (decoded == nullptr) return std::nullopt;
    std::optional<ModPicturePixels> pixels;
    if (shown_size(w, h)) {
        pixels.emplace();
        pixels->width = w;
        pixels->height = h;
        pixels->rgba.assign(decoded, decoded + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    }
    stbi_image_free(decoded);
    return pixels;
}

ModPictureTexture::~ModPictureTexture() { release_user_texture(data); }

const ModPicture& mod_picture(const std::filesystem::path& path) {
    auto& pictures = mods_page_state().pictures;
    if (const auto found = pictures.find(path); found != pictures.end()) return found->second;
    ModPicture& entry = pictures[path];
    entry.tried = true;
    if (const auto pixels = decode_mod_picture(read_whole(path))) entry.texture = make_texture(*pixels);
    return entry;
}

std::uint64_t mod_picture_decodes() { return decodes; }

}  // namespace zorvik::ui
