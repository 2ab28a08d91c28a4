#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <system_error>

namespace vosk::platform {

void* load_library(const std::filesystem::path& path, LibraryLoadError* error) {
    // A name without a slash would make the loader search the system's
    // library folders instead of opening this very file.
    std::error_code ec;
    std::filesystem::path full = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
    if (ec) full = std::filesystem::path(".") / path;
    errno = 0;
    ::dlerror();
    void* handle = ::dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        error->code = errno;
        const char* text = ::dlerror();
        error->detail = text != nullptr ? text : "";
    }
    return handle;
}

void* library_symbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    ::dlerror();
    return ::dlsym(library, name);
}

}  // namespace vosk::platform
