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

enum class Links { follow, refuse };

// With Links::follow, symbolic links lead to what they name and a link that
// names nothing is missing; with Links::refuse a link is not_regular ("a
// symbolic link"), also one put in place between the look and the open.
// The kind is checked before the open (so no device is opened) and again on
// the open descriptor.
RegularFileRead read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                  Links links = Links::follow);

}  // namespace vosk::platform
