/*
 * Keeps a fixed ring of register snapshots, overwriting the oldest once it is full, and prints
 * them from oldest to newest.
 */
#include "runtime/recent_dispatches.h"

#include <cstring>
#include <ostream>

#include "runtime/thread_identity.h"

namespace kestle {

void RecentDispatches::record(const AllegrexContext& ctx, int uid, const char* thread_name) {
    Record& r = records_[next_];
    r.pc = ctx.pc;
    r.a0 = ctx.gpr[4];
    r.a1 = ctx.gpr[5];
    r.a2 = ctx.gpr[6];
    r.a3 = ctx.gpr[7];
    r.sp = ctx.gpr[29];
    r.ra = ctx.gpr[31];
    r.uid = uid;
    std::memset(r.name, 0, sizeof(r.name));
    if (thread_name != nullptr) {
        // The copy stops at 63 characters, so the zeroed last byte still ends the string that
        // write() prints.
        std::memcpy(r.name, thread_name, strnlen(thread_name, sizeof(r.name) - 1));
    }
    next_ = (next_ + 1) % kCapacity;
    if (count_ < kCapacity) {
        ++count_;
    }
}

void RecentDispatches::write(std::ostream& out, std::string_view header) const {
    out << header << count_ << "\n";
    // Once the ring is full the oldest record is the one written next.
    const u32 first = count_ < kCapacity ? 0 : next_;
    for (u32 i = 0; i < count_; ++i) {
        // After 70 records count_ is 64 and next_ is 6, so slots 6 to 63 print first and then 0 to
        // 5.
        const Record& r = records_[(first + i) % kCapacity];
        out << "[recent] uid=" << r.uid << " name=" << r.name << " pc=" << hex32(r.pc) << " a0=" << hex32(r.a0)
            << " a1=" << hex32(r.a1) << " a2=" << hex32(r.a2) << " a3=" << hex32(r.a3) << " sp=" << hex32(r.sp)
            << " ra=" << hex32(r.ra) << "\n";
    }
}

}  // namespace kestle
