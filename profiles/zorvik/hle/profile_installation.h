#pragma once

// Installs the game's system software into a runtime that holds the loaded
// executable and its translated code: the kernel, the overlay libraries,
// every module's handlers, logging stubs for the imports no module
// implements, the boot path, and the game's first thread.

#include <filesystem>
#include <functional>

namespace kestle {
class Elf32Image;
class Runtime;
}  // namespace kestle

namespace zorvik {

class HleRegistrar;

// What the program entry hands to the installation.
struct ProfilePaths {
    std::filesystem::path disc_image;    // backs disc0:; empty when there is none
    std::filesystem::path memory_stick;  // backs ms0:
};

// The modules whose handlers live in libraries built on this one. Each
// installs its registration here before install_profile runs; one left
// empty binds nothing, and the game's imports of it get logging stubs.
struct ProfileModules {
    std::function<void(HleRegistrar&)> register_media;
    std::function<void(HleRegistrar&)> register_atrac;
    std::function<void(HleRegistrar&)> register_mpeg;
    std::function<void(HleRegistrar&)> register_font;
    std::function<void(HleRegistrar&, const std::filesystem::path& memory_stick)> register_utility;
    std::function<void(HleRegistrar&)> register_adhoc;
};

// The process-wide registrations; members may be set one by one.
ProfileModules& profile_modules();

// Every module's handlers, as install_profile binds them: the kernel's own
// and those of profile_modules().
void register_profile_modules(HleRegistrar& registrar, const ProfilePaths& paths);

// Once per process, after the executable was loaded and relocated at
// 0x08804000 and its translated code registered, before Runtime::run.
// Throws kestle::Error when the executable has no module information
// (before anything is installed), and passes on the errors of the module
// registrations, the disc image, the import scan and guest memory.
void install_profile(kestle::Runtime& runtime, const kestle::Elf32Image& image, const ProfilePaths& paths);

// <game folder>/ms0: the default memory-stick folder.
std::filesystem::path memory_stick_directory(const std::filesystem::path& game_directory);

}  // namespace zorvik
