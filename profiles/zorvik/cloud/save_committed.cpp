#include "profiles/zorvik/cloud/save_committed.h"

#include <atomic>

namespace zorvik::cloud {

namespace {

std::atomic<std::uint64_t>& commit_count() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

}  // namespace

void save_committed() { commit_count().fetch_add(1); }

std::uint64_t committed_saves() { return commit_count().load(); }

}  // namespace zorvik::cloud
