#pragma once

#include "runtime/types.h"

namespace kestle {

class Runtime;
struct AllegrexContext;

// True when something may now be registered for pc; the lookup is repeated.
using MissingFunctionHook = bool (*)(Runtime&, AllegrexContext&, u32 pc);
// True when the hook took the instruction over; execution resumes at pc.
using UnsupportedHook = bool (*)(Runtime&, AllegrexContext&, u32 pc, u32 word);
// May switch guest threads.
using StarvationHook = void (*)(Runtime&, AllegrexContext&);
using HeartbeatHook = void (*)(u64 dispatches, u32 pc);
using DispatchHook = void (*)(Runtime&, AllegrexContext&, u32 pc, int uid);
using ChainedCallHook = void (*)(Runtime&, AllegrexContext&, u32 pc, u32 depth);
using PostImportHook = void (*)(Runtime&, AllegrexContext&);

// The runtime's process-wide hooks: plain data of the emulation thread.
struct RuntimeHooks {
    MissingFunctionHook missing_function = nullptr;
    UnsupportedHook unsupported = nullptr;
    StarvationHook starvation = nullptr;
    u64 starvation_interval = 0;
    // Non-zero only while both a starvation hook and an interval are installed.
    u64 starvation_active_interval = 0;
    HeartbeatHook heartbeat = nullptr;
    u64 heartbeat_interval = 0;
    DispatchHook pre_dispatch = nullptr;
    DispatchHook post_dispatch = nullptr;
    // Either dispatch hook is set: the dispatch loop tests this one flag.
    bool dispatch_observed = false;
    ChainedCallHook pre_chained_call = nullptr;
    ChainedCallHook post_chained_call = nullptr;
    // Once set, every direct chained call takes the observed path; never reset.
    bool chain_observers = false;
    PostImportHook post_import = nullptr;
};

namespace detail {
extern RuntimeHooks g_runtime_hooks;
}

inline const RuntimeHooks& runtime_hooks() { return detail::g_runtime_hooks; }

void set_runtime_missing_function_hook(MissingFunctionHook hook);
void set_runtime_unsupported_hook(UnsupportedHook hook);
void set_runtime_starvation_hook(StarvationHook hook, u64 interval);
void set_runtime_heartbeat_hook(HeartbeatHook hook, u64 interval);
void set_runtime_pre_dispatch_hook(DispatchHook hook);
void set_runtime_post_dispatch_hook(DispatchHook hook);
void set_runtime_pre_chained_call_hook(ChainedCallHook hook);
void set_runtime_post_chained_call_hook(ChainedCallHook hook);
void set_runtime_post_import_hook(PostImportHook hook);

// Makes every later direct chained call observable (hooks, pc counters).
void set_runtime_chain_observers();

}  // namespace kestle
