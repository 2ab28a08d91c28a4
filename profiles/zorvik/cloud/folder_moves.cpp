/*
 * Renames a folder, first asking an optional process-wide hook whether to fail; setter and mover
 * share the hook under one mutex.
 */
#include "profiles/zorvik/cloud/folder_moves.h"

#include <mutex>

namespace zorvik::cloud {

namespace fs = std::filesystem;

namespace {

struct FaultSeam {
    std::mutex mutex;
    MoveFault fault;
};

FaultSeam& seam() {
    static FaultSeam instance;
    return instance;
}

}  // namespace

void set_move_fault(MoveFault fault) {
    std::lock_guard lock(seam().mutex);
    seam().fault = std::move(fault);
}

void move_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    {
        std::lock_guard lock(seam().mutex);
        // Runs with the mutex held, so the hook must not call move_folder or set_move_fault
        // itself.
        if (seam().fault) ec = seam().fault(from, to);
    }
    if (!ec) fs::rename(from, to, ec);
    if (ec) throw fs::filesystem_error("rename", from, to, ec);
}

}  // namespace zorvik::cloud
