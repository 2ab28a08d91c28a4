// Stands in for the program around a restart. On its first run it records the
// requests named by PROBE_ACTION, leaves a descriptor open without
// close-on-exec, and ends the way the start-up does; the process it restarts
// into prints what it received.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "profiles/zorvik/install/restart.h"

namespace {

std::string hex(const char* text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
        out += digits[*c >> 4];
        out += digits[*c & 15];
    }
    return out;
}

int report(int argc, char** argv) {
    std::printf("restarted\nprogram %s\n", argv[0]);
    for (int i = 1; i < argc; ++i) std::printf("arg [%s]\n", hex(argv[i]).c_str());
    const char* game_dir = std::getenv("ZORVIK_GAME_DIR");
    std::printf("game_dir %s\n", game_dir == nullptr ? "unset" : game_dir);
    const int fd = std::atoi(std::getenv("PROBE_FD"));
    std::printf("inherited_fd %s\n", ::fcntl(fd, F_GETFD) == -1 ? "closed" : "open");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("PROBE_RESTARTED") != nullptr) return report(argc, argv);
    ::setenv("PROBE_RESTARTED", "1", 1);
    const int kept = ::open("/dev/null", O_RDONLY);
    ::setenv("PROBE_FD", std::to_string(kept).c_str(), 1);

    const std::string action = std::getenv("PROBE_ACTION") != nullptr ? std::getenv("PROBE_ACTION") : "";
    if (action == "restart" || action == "both") zorvik::install::request_restart_on_exit();
    if (action == "setup" || action == "both") zorvik::install::request_setup_on_exit();
    // Output written before the restart must not be lost with the process.
    std::printf("first run\n");

    if (zorvik::install::setup_requested_on_exit()) return zorvik::install::restart_for_setup(argv[0]);
    if (zorvik::install::restart_requested_on_exit()) return zorvik::install::restart(argv);
    std::printf("no restart\n");
    return 0;
}
