#pragma once

#include <array>
#include <iosfwd>
#include <string_view>

#include "runtime/cpu_context.h"
#include "runtime/types.h"

namespace kestle {

// The last 64 dispatches that found a function, for the dumps on an error
// and at the dispatch limit.
class RecentDispatches {
public:
    static constexpr u32 kCapacity = 64;

    struct Record {
        u32 pc = 0;
        u32 a0 = 0;
        u32 a1 = 0;
        u32 a2 = 0;
        u32 a3 = 0;
        u32 sp = 0;
        u32 ra = 0;
        int uid = -1;
        char name[64] = {};
    };

    // The context as the dispatch begins, with the current guest thread.
    void record(const AllegrexContext& ctx, int uid, const char* thread_name);
    u32 size() const { return count_; }
    // header, the count and a newline, then one "[recent] " line per record,
    // oldest first.
    void write(std::ostream& out, std::string_view header) const;

private:
    std::array<Record, kCapacity> records_{};
    u32 next_ = 0;
    u32 count_ = 0;
};

}  // namespace kestle
