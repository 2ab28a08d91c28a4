#pragma once

#include <string>

#include "runtime/types.h"

namespace kestle {

// Snapshot of the running guest thread. Equal tokens mean no guest thread
// switch happened in between, not even a switch away and back again.
struct RuntimeExecutionContextToken {
    int uid;
    u64 generation;
};

namespace detail {
// Plain process-wide state of the emulation thread, inline-readable because
// every dispatch and every import call looks at it.
extern int g_thread_uid;
extern u64 g_switch_generation;
extern u32 g_dispatch_pc;
}  // namespace detail

// Stores the running guest thread; a change of uid bumps the switch generation.
void set_runtime_thread_identity(int uid, const std::string& name);

inline int runtime_thread_uid() { return detail::g_thread_uid; }
const char* runtime_thread_name();
inline u64 runtime_thread_switch_generation() { return detail::g_switch_generation; }
inline bool runtime_thread_switch_generation_matches(u64 generation) {
    return generation == detail::g_switch_generation;
}
inline RuntimeExecutionContextToken capture_runtime_execution_context() {
    return {detail::g_thread_uid, detail::g_switch_generation};
}
inline bool runtime_execution_context_matches(const RuntimeExecutionContextToken& token) {
    return token.uid == detail::g_thread_uid && token.generation == detail::g_switch_generation;
}

// The guest pc of the dispatch now running (the last one begun).
inline u32 runtime_dispatch_pc() { return detail::g_dispatch_pc; }
inline void set_runtime_dispatch_pc(u32 pc) { detail::g_dispatch_pc = pc; }

// "0x" and exactly eight upper-case hexadecimal digits.
std::string hex32(u32 value);

}  // namespace kestle
