// Starts the renderer as the program does, then ends frames through
// present: a cleared frame at 0x04000000, frame reads and a frame capture,
// and a series of window captures. Prints "present:" lines for the test.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "runtime/guest_memory.h"
#include "tests/profiles/zorvik/gpu/clear_draw.h"

namespace {

using zorvik::gpu::VulkanRenderer;

constexpr std::uint32_t frame_address = 0x04000000;
// Read from the low byte up this is 192, 96, 48, the centre colour expected in each readback and
// picture.
constexpr std::uint32_t clear_colour = 0xFF3060C0u;  // red in the low byte

// A file that cannot be opened yields an empty string, which describe_bmp then reports as missing.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, lowest first, and needs at + 3 to be inside the string. The bytes C0 03 00 00
// give 0x3C0, which is 960. The cast to an unsigned byte keeps values above 127 from being
// sign-extended into the higher bits.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// "WxH size S centre r,g,b" of a BMP file, or "missing".
std::string describe_bmp(const std::filesystem::path& path) {
    const std::string bytes = file_bytes(path);
    // 54 bytes are the two BMP headers together, so anything shorter has no size fields to read.
    if (bytes.size() < 54) return "missing";
    const std::uint32_t w = le32(bytes, 18), h = le32(bytes, 22);
    // BMP rows are padded to a multiple of 4 bytes: 960 pixels take 2880 and need no padding, 3
    // pixels take 9 and become 12.
    const std::uint32_t row = (w * 3 + 3) & ~3u;
    const std::size_t at = 54 + std::size_t{h / 2} * row + std::size_t{w / 2} * 3;
    char text[128];
    // Pixels are stored blue, green, red, so the bytes are printed in reverse. Each index is
    // checked because a truncated file can have whole headers but no centre pixel.
    std::snprintf(text, sizeof text, "%ux%u size %zu centre %u,%u,%u", w, h, bytes.size(),
                  at + 2 < bytes.size() ? unsigned(std::uint8_t(bytes[at + 2])) : 0u,
                  at + 1 < bytes.size() ? unsigned(std::uint8_t(bytes[at + 1])) : 0u,
                  at < bytes.size() ? unsigned(std::uint8_t(bytes[at])) : 0u);
    return text;
}

}  // namespace

// Returns 1 only when initialisation fails. The later steps print their outcome and leave the
// judgement to whoever reads the lines.
int main(int argc, char** argv) {
    zorvik::gpu::RendererConfig config;
    std::filesystem::path out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            config.data_folder = argv[++i];
            out = config.data_folder;
        }
    }
    VulkanRenderer renderer;
    std::string error;
    if (!renderer.initialize(config, error)) {
        std::printf("present: initialisation failed: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
    // Nothing has been drawn yet, so this shows what a read without a frame answers.
    std::printf("present: read before a frame %s\n", renderer.read_frame(pixels, width, height) ? "true" : "false");

    const kestle::GuestMemory memory(0x02000000);
    renderer.submit(vosk::testing::clear_draw(frame_address, clear_colour), memory);
    const bool shown = renderer.present(frame_address);
    std::printf("present: first frame shown %s, %llu presented\n", shown ? "true" : "false",
                static_cast<unsigned long long>(renderer.frames_presented()));

    const bool read = renderer.read_frame(pixels, width, height);
    // Four bytes per pixel, with red first.
    const std::size_t centre = (std::size_t{height / 2} * width + width / 2) * 4;
    // The pixels are looked at only after a successful read, as the vector may otherwise be empty.
    std::printf("present: read %s %ux%u centre %u,%u,%u\n", read ? "true" : "false", width, height,
                read ? pixels[centre] : 0u, read ? pixels[centre + 1] : 0u, read ? pixels[centre + 2] : 0u);

    std::printf("present: capture %s\n", renderer.capture_frame(out / "frame.bmp") ? "true" : "false");
    std::printf("present: frame.bmp %s\n", describe_bmp(out / "frame.bmp").c_str());

    // A single request; the three presents that follow are what fill the series of files.
    renderer.capture_window(out / "shot.bmp");
    for (int i = 0; i < 3; ++i) {
        renderer.submit(vosk::testing::clear_draw(frame_address, clear_colour), memory);
        renderer.present(frame_address);
    }
    std::printf("present: capture still pending %s\n", renderer.window_capture_pending() ? "true" : "false");
    // The last name lies one past a series of three and shows whether the captures stopped in
    // time.
    for (const char* name : {"shot.bmp", "shot_1.bmp", "shot_2.bmp", "shot_3.bmp"}) {
        std::printf("present: %s %s\n", name, describe_bmp(out / name).c_str());
    }

    // A frame with no draws at an address with no target shows the target
    // drawn last.
    std::printf("present: undrawn frame shown %s\n", renderer.present(0x04100000) ? "true" : "false");
    // Tells which target the present above fell back to.
    std::printf("present: shown target 0x%08x\n", renderer.impl().shown_target);
    std::fflush(stdout);
    renderer.shutdown();
    return 0;
}
