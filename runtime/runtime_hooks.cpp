/*
 * Installs or clears process-wide callbacks by writing one shared record, which the rest of the
 * runtime reads through runtime_hooks(). Passing null clears a hook. Setters whose hooks have
 * derived fields update those in the same call. Nothing here locks, so calls belong on the
 * emulation thread.
 */
#include "runtime/runtime_hooks.h"

namespace kestle {

namespace detail {
RuntimeHooks g_runtime_hooks;
}

namespace {
RuntimeHooks& hooks() { return detail::g_runtime_hooks; }
}  // namespace

void set_runtime_missing_function_hook(MissingFunctionHook hook) { hooks().missing_function = hook; }

void set_runtime_unsupported_hook(UnsupportedHook hook) { hooks().unsupported = hook; }

void set_runtime_starvation_hook(StarvationHook hook, u64 interval) {
    RuntimeHooks& h = hooks();
    h.starvation_interval = interval;
    h.starvation = interval != 0 ? hook : nullptr;
    // A null hook with interval 500 leaves starvation_interval at 500 but this at 0, so the active
    // value alone tells whether starvation checks apply.
    h.starvation_active_interval = (hook != nullptr && interval != 0) ? interval : 0;
}

void set_runtime_heartbeat_hook(HeartbeatHook hook, u64 interval) {
    RuntimeHooks& h = hooks();
    h.heartbeat_interval = interval;
    h.heartbeat = interval != 0 ? hook : nullptr;
}

void set_runtime_pre_dispatch_hook(DispatchHook hook) {
    RuntimeHooks& h = hooks();
    h.pre_dispatch = hook;
    // Recomputed from both hooks, so clearing one keeps the flag while the other is still set.
    h.dispatch_observed = h.pre_dispatch != nullptr || h.post_dispatch != nullptr;
}

void set_runtime_post_dispatch_hook(DispatchHook hook) {
    RuntimeHooks& h = hooks();
    h.post_dispatch = hook;
    h.dispatch_observed = h.pre_dispatch != nullptr || h.post_dispatch != nullptr;
}

void set_runtime_pre_chained_call_hook(ChainedCallHook hook) {
    hooks().pre_chained_call = hook;
    // Clearing the hook skips this and leaves the flag as it was.
    if (hook != nullptr) {
        set_runtime_chain_observers();
    }
}

void set_runtime_post_chained_call_hook(ChainedCallHook hook) {
    hooks().post_chained_call = hook;
    if (hook != nullptr) {
        set_runtime_chain_observers();
    }
}

void set_runtime_post_import_hook(PostImportHook hook) { hooks().post_import = hook; }

void set_runtime_chain_observers() { hooks().chain_observers = true; }

}  // namespace kestle
