#include "platform/process.h"

#include <unistd.h>

#include <cstddef>

namespace vosk::platform {

std::filesystem::path read_link_target(const std::filesystem::path& link) {
    // readlink gives no length up front and silently cuts a long target, so a
    // result that fills the buffer may be cut: grow and ask again.
    std::string buffer(260, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path executable_path() { return read_link_target("/proc/self/exe"); }

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    if (argv == nullptr) return arguments;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

}  // namespace vosk::platform
