#include "profiles/zorvik/install/restart.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/process_exec.h"
#include "platform/executable_folders.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/display_text.h"

namespace zorvik::install {
namespace {

bool restart_request = false;
bool setup_request = false;

// The kernel's own link to the running image: it starts this very program
// even when the file was moved or replaced, and no search path is involved.
const std::filesystem::path running_image = "/proc/self/exe";

void flush_output() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

// The executable's path first, as a restart should start the program the
// user installed; the running image when that path is unknown or fails.
// Returns the program it named to the user (the path when there was one).
std::filesystem::path start_again(const std::vector<std::string>& arguments) {
    const std::filesystem::path program = zorvik::executable_path();
    if (!program.empty()) exec_program(program, arguments);
    exec_program(running_image, arguments);
    return program.empty() ? running_image : program;
}

}  // namespace

void request_restart_on_exit() { restart_request = true; }

void request_setup_on_exit() { setup_request = true; }

bool restart_requested_on_exit() { return restart_request; }

bool setup_requested_on_exit() { return setup_request; }

int restart(char** argv) {
    flush_output();
    int argc = 0;
    if (argv != nullptr) {
        while (argv[argc] != nullptr) ++argc;
    }
    const std::vector<std::string> all = zorvik::utf8_arguments(argc, argv);
    const std::vector<std::string> further(all.empty() ? all.end() : all.begin() + 1, all.end());
    const std::filesystem::path program = start_again(further);
    std::cerr << "Cannot restart " << display_text(program) << "; start it again to load the imported save\n";
    return 1;
}

int restart_for_setup(const char* argv0) {
    flush_output();
    ::unsetenv("ZORVIK_GAME_DIR");
    start_again({"--install"});
    std::cerr << "Cannot restart " << zorvik::printable(argv0 != nullptr ? argv0 : "")
              << " for the setup; start it with --install\n";
    return 1;
}

void exec_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(program.native());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    vosk::platform::replace_process(program, argv);
}

}  // namespace zorvik::install
