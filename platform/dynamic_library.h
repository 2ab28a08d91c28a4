#pragma once

#include <filesystem>
#include <string>

namespace vosk::platform {

// Why a shared library could not be loaded.
struct LibraryLoadError {
    int code = 0;        // errno after the failed load; 0 when the loader set none
    std::string detail;  // the loader's own description
};

// Loads the shared library at path into the process, binding all of its
// imports at once, so a library that needs an entry point the program lacks
// fails here instead of at its first call. Libraries are never unloaded: the
// handle, and every symbol found through it, stay valid until the process
// ends. Null on failure, with *error filled when error is not null.
void* load_library(const std::filesystem::path& path, LibraryLoadError* error);

// The address of the library's exported symbol; null when it has none.
void* library_symbol(void* library, const char* name);

}  // namespace vosk::platform
