// Any bytes as a game executable: an image or a kestle::Error, never a crash,
// at every step the program takes with an executable.
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/error.h"
#include "runtime/executable_image.h"
#include "runtime/guest_memory.h"

namespace {

constexpr kestle::u32 base = 0x08804000;

template <typename Action>
void guarded(Action action) {
    try {
        action();
    } catch (const kestle::Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kestle::GuestMemory memory(0x2000000);
    const std::vector<kestle::u8> bytes(data, data + size);
    guarded([&] {
        const kestle::Elf32Image image = kestle::Elf32Image::from_bytes(bytes, "fuzz.elf");
        guarded([&] { image.required_ram_size(base); });
        guarded([&] { image.relocation_sites(base); });
        guarded([&] { image.read_word_at_vaddr(image.entry()); });
        guarded([&] { image.segment_runtime_address(1, base); });
        guarded([&] { image.load_and_relocate(memory, base); });
        guarded([&] {
            const std::optional<kestle::PspModuleInfo> info = image.find_module_info(memory, base);
            if (info) image.scan_imports(memory, *info);
        });
    });
    return 0;
}
