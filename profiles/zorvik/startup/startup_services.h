#pragma once

// What the start-up calls in the subsystems that sit on top of the runtime:
// the system-software installation, the ad hoc server mode, cloud sync, the
// cloud start-up check, the ad hoc client's shut-down and the game hooks.
// linked_services() gives what this program is built with; tests hand in
// their own. A subsystem that is not part of the build yet keeps a stand-in
// that behaves as that subsystem does when it has nothing to do (the ad hoc
// server mode, which cannot do without its server, fails to start).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "profiles/zorvik/hle/profile_installation.h"
#include "runtime/executable_image.h"
#include "runtime/runtime.h"

namespace zorvik::startup {

struct StartupServices {
    // Installs the kernel, overlay support and every module's handlers into
    // the runtime and starts the game's first thread.
    std::function<void(kestle::Runtime&, const kestle::Elf32Image&, const zorvik::ProfilePaths&)> install_profile;
    // The whole ad hoc server program mode (argv as main received it); the
    // exit code.
    std::function<int(int argc, char** argv)> run_adhoc_server;
    // Cloud sync: set up for the run (an empty cloud file leaves it off),
    // wait for a running job, stop automatic uploads.
    std::function<void(const std::filesystem::path& memory_stick, const std::filesystem::path& data_folder,
                       const std::string& cloud_file)>
        cloud_configure;
    std::function<void()> cloud_finish;
    std::function<void()> cloud_pause_session;
    // The cloud check before the game; false when the user quits.
    std::function<bool()> run_cloud_startup;
    // Stops a hosted server, discovery and the ad hoc client; safe to repeat.
    std::function<void()> adhoc_shutdown;
    // Lets setup and the start-up's questions use the program's window once
    // one can be made; called before the data folder is chosen.
    std::function<void()> prepare_setup_screens = [] {};
    // Writes the live settings at an orderly end of the run.
    std::function<void()> save_settings = [] {};
    // Developer and game hooks woven into the translated code.
    std::function<void(kestle::Runtime&, kestle::RecompiledFunction motion_unit)> prepare_motion_map;
    std::function<void(kestle::Runtime&)> prepare_call_trace;
    std::function<void(kestle::Runtime&)> prepare_always_map;
    // The analog camera's rotation hook and the aspect writer; each checks
    // the game's words first and stays off on another executable.
    std::function<void(kestle::Runtime&)> prepare_game_camera = [](kestle::Runtime&) {};
    std::function<void(kestle::Runtime&)> prepare_game_aspect = [](kestle::Runtime&) {};
    // SHA-256 of the supported executable; a different one only warns.
    std::string expected_executable_digest;
};

// The services of this build.
StartupServices linked_services();

}  // namespace zorvik::startup
