/*
 * Brings up the emulated system software for a loaded executable and prepares its first thread.
 * install_profile takes the module info from the image, installs the kernel and the overlay
 * support, then lets register_profile_modules bind the handlers through one HleRegistrar. The
 * import list is scanned after that, so that whatever the registrar did not bind can get a logging
 * stub. Handlers from other libraries come in through the shared object behind profile_modules(),
 * which is read during registration, so its members must be set before that. The boot path and the
 * argument registers come last, just before the loader thread starts.
 */
#include "profiles/zorvik/hle/profile_installation.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/zorvik/hle/io/file_io.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/memory_services.h"
#include "profiles/zorvik/hle/overlays/overlay_libraries.h"
#include "profiles/zorvik/hle/system_services.h"
#include "profiles/zorvik/hle/kernel/thread_manager.h"
#include "runtime/error.h"
#include "runtime/executable_image.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "runtime/translated/import_stubs.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Module info, segment ends and the entry point are all computed from this one base, so it must be
// the address at which the image was really placed.
constexpr u32 load_base = 0x08804000;
// PT_LOAD in the ELF program header.
constexpr u32 elf_loadable_segment = 1;
// The start arguments of the loader thread: the path the game was booted
// from, with its terminating zero.
constexpr u32 boot_path_address = 0x08100000;
// 32 characters, so a0 becomes 33 once the terminating zero is counted.
constexpr std::string_view boot_path = "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN";
// MIPS register numbers, used as indexes into ctx.gpr.
constexpr u32 reg_a0 = 4, reg_a1 = 5, reg_a2 = 6, reg_a3 = 7, reg_ra = 31;

// Shared by every copy of one logging stub.
struct StubState {
    std::string label;  // module::function
    u64 calls = 0;
};

// An import no module implements answers 0, and says so the first time.
void register_logging_stub(Runtime& runtime, const kestle::PspImport& import) {
    const std::optional<std::string> name = runtime.nids().resolve(import.module, import.nid);
    // The handler holds its state by shared pointer, so a copied handler continues the same count
    // and the line is not printed again.
    auto state = std::make_shared<StubState>();
    state->label = import.module + "::" + (name.has_value() ? *name : kestle::hex32(import.nid));
    runtime.register_hle(import.module, import.nid, [state](Runtime&, AllegrexContext& ctx) {
        if (++state->calls == 1) {
            std::cerr << "[hle-stub] " << state->label << " a0=" << kestle::hex32(ctx.gpr[reg_a0])
                      << " a1=" << kestle::hex32(ctx.gpr[reg_a1]) << " a2=" << kestle::hex32(ctx.gpr[reg_a2])
                      << " a3=" << kestle::hex32(ctx.gpr[reg_a3]) << " ra=" << kestle::hex32(ctx.gpr[reg_ra])
                      << "\n";
        }
        kernel().finish(ctx, 0);
    });
}

// Finds the highest end of the loadable segments. memsz is used because it also covers zero-filled
// data that takes no space in the file. The sum is 64 bits wide so that it cannot wrap, and is
// then capped at UINT32_MAX. A segment at 0x08804000 with memsz 0x1000 gives 0x08805000; an image
// without loadable segments gives 0.
u32 image_end_of(const kestle::Elf32Image& image) {
    u64 end = 0;
    const std::vector<kestle::ElfSegment>& segments = image.segments();
    for (u32 i = 0; i < segments.size(); ++i) {
        if (segments[i].type == elf_loadable_segment) {
            end = std::max(end, u64{image.segment_runtime_address(i, load_base)} + segments[i].memsz);
        }
    }
    return static_cast<u32>(std::min<u64>(end, UINT32_MAX));
}

}  // namespace

void register_profile_modules(HleRegistrar& registrar, const ProfilePaths& paths) {
    register_threadman(registrar);
    register_sysmem(registrar);
    register_io(registrar, paths.disc_image, paths.memory_stick);
    register_system(registrar);
    const ProfileModules& modules = profile_modules();
    for (const auto* plain : {&modules.register_media, &modules.register_atrac, &modules.register_mpeg,
                              &modules.register_font}) {
        // Calling an empty std::function throws std::bad_function_call, so a module that was not
        // set has to be skipped.
        if (*plain) {
            (*plain)(registrar);
        }
    }
    if (modules.register_utility) {
        modules.register_utility(registrar, paths.memory_stick);
    }
    if (modules.register_adhoc) {
        modules.register_adhoc(registrar);
    }
}

ProfileModules& profile_modules() {
    // Created at the first call, so another library may set its members even during its own static
    // initialization.
    static ProfileModules modules;
    return modules;
}

void install_profile(Runtime& runtime, const kestle::Elf32Image& image, const ProfilePaths& paths) {
    const std::optional<kestle::PspModuleInfo> module_info = image.find_module_info(runtime.memory(), load_base);
    if (!module_info.has_value()) {
        throw kestle::Error("PSP module info not found in executable");
    }
    Kernel& k = kernel();
    // Free guest memory starts above the image.
    k.install(runtime, module_info->gp, image_end_of(image));
    // Has to come before the handlers are registered, because register_system relies on both the
    // kernel and the overlay support.
    install_overlay_support(runtime);

    u64 imports_total = 0;
    u64 implemented = 0;
    u64 stubs = 0;
    // Only the presence of the variable counts: ZORVIK_STRICT_HLE=0 turns strict mode on too.
    const bool strict = std::getenv("ZORVIK_STRICT_HLE") != nullptr;
    {
        HleRegistrar registrar(runtime);
        register_profile_modules(registrar, paths);
        for (const std::string& name : registrar.dropped()) {
            std::cerr << "[hle] no NID record for " << name << "; its handler is not bound\n";
        }
        const std::vector<kestle::PspImport> imports = image.scan_imports(runtime.memory(), *module_info);
        imports_total = imports.size();
        // Runs in strict mode as well; only the logging stubs below depend on the switch.
        kestle::register_extra_import_stubs(runtime, imports);
        // In strict mode an unbound import reaches the runtime's
        // missing-handler stop instead.
        if (!strict) {
            for (const kestle::PspImport& import : imports) {
                // Without this test a stub would be registered over a working handler.
                if (!registrar.bound(import.module, import.nid)) {
                    register_logging_stub(runtime, import);
                    ++stubs;
                }
            }
        }
        implemented = registrar.bound_count();
    }
    std::cout << "HLE imports: " << imports_total << " total, " << implemented << " implemented, " << stubs
              << " logging stubs" << (strict ? " (strict mode)" : "") << "\n";

    AllegrexContext& ctx = runtime.cpu();
    kestle::GuestMemory& memory = runtime.memory();
    for (u32 i = 0; i < boot_path.size(); ++i) {
        memory.store8(boot_path_address + i, static_cast<std::uint8_t>(boot_path[i]));
    }
    // The size of a string_view does not include a terminator, so the zero is stored separately.
    memory.store8(boot_path_address + static_cast<u32>(boot_path.size()), 0);
    ctx.gpr[reg_a0] = static_cast<u32>(boot_path.size()) + 1;
    ctx.gpr[reg_a1] = boot_path_address;
    // a0 and a1 must be filled before this call, which receives the context that carries them.
    k.start_loader_thread(ctx, image.runtime_entry(load_base));
}

// Only joins the path; it neither checks for the folder nor creates it.
std::filesystem::path memory_stick_directory(const std::filesystem::path& game_directory) {
    return game_directory / "ms0";
}

}  // namespace zorvik
