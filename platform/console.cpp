#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace vosk::platform {

bool standard_output_usable() {
    struct stat info {};
    return ::fcntl(STDOUT_FILENO, F_GETFD) != -1 && ::fstat(STDOUT_FILENO, &info) == 0;
}

bool redirect_standard_output(const std::filesystem::path& file) {
    // Close-on-exec for this descriptor: only the duplicates that become the
    // standard streams are meant to reach a restarted process.
    int log = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) return false;
    // With standard output closed the log may have been given descriptor 0 or
    // 1 itself; it is moved up so that the standard slots take duplicates and
    // stay exactly as they were on failure.
    if (log <= STDERR_FILENO) {
        const int moved = ::fcntl(log, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(log);
        if (moved < 0) return false;
        log = moved;
    }
    std::fflush(stdout);
    if (::dup2(log, STDOUT_FILENO) < 0) {
        ::close(log);
        return false;
    }
    std::fflush(stderr);
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    // Line by line, so the log is readable while the program runs and is
    // complete up to the last line when it crashes.
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

void handle_stop_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restart interrupted system calls: the handler only sets a flag that the
    // waiting loop polls.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace vosk::platform
