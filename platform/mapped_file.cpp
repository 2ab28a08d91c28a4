#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vosk::platform {

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::filesystem::path& path) {
    close();
    file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_ < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(file_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        close();
        return false;
    }
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, file_, 0);
    if (mapped == MAP_FAILED) {
        close();
        return false;
    }
    base_ = static_cast<const std::uint8_t*>(mapped);
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

void MappedFile::close() {
    if (base_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(base_), static_cast<std::size_t>(size_));
    }
    base_ = nullptr;
    size_ = 0;
    if (file_ >= 0) {
        ::close(file_);
    }
    file_ = -1;
}

}  // namespace vosk::platform
