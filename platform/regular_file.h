#pragma once

// Reading a small file that outside hands may have replaced by something
// else: only a regular file is read, never beyond a bound, and nothing
// blocks (a FIFO in its place would hold the open forever, a link to a
// device would read without end).

#include <cstddef>
#include <filesystem>
#include <string>

namespace vosk::platform {

struct RegularFileRead {
    enum class Status { read, missing, not_regular, too_large, failed };
    Status status = Status::failed;
    std::string bytes;  // the whole file when read
    // For not_regular: what is there instead, as a phrase ("a FIFO").
    std::string kind;
};

// Follows symbolic links to what they name; a link that names nothing is
// missing. The kind is checked before the open (so no device is opened)
// and again on the open descriptor.
RegularFileRead read_regular_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace vosk::platform
