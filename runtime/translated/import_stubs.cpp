#include "runtime/translated/import_stubs.h"

#include <array>
#include <utility>

#include "runtime/thread_identity.h"

namespace kestle {

namespace {

constexpr ImportStub kImportStubs[] = {
#include "runtime/translated/import_stub_table.inc"
};

static_assert(std::size(kImportStubs) == kImportStubCount);

// Reached only from the dispatcher: the translated caller has set ra, run the
// call's delay slot and returned with pc at the stub.
template <u32 Slot>
void import_stub(Runtime& runtime, AllegrexContext& ctx) {
    constexpr ImportStub stub = kImportStubs[Slot];
    const RuntimeExecutionContextToken token = capture_runtime_execution_context();
    const u32 stub_pc = ctx.pc;
    // Taken before the call: a handler that writes ra does not move the return.
    const u32 return_address = ctx.gpr[31];
    runtime.invoke_import_cached(Slot, stub.module, stub.nid, ctx);
    if (runtime.stopped()) {
        return;
    }
    // Any guest thread switch during the handler (even away and back) means
    // the kernel has saved the caller with pc = ra already; the live context
    // is someone else's now.
    if (!runtime_execution_context_matches(token)) {
        return;
    }
    if (ctx.pc != stub_pc) {
        return;
    }
    ctx.pc = return_address;
}

template <u32... Slots>
constexpr std::array<RecompiledFunction, sizeof...(Slots)> make_callbacks(
    std::integer_sequence<u32, Slots...>) {
    return {&import_stub<Slots>...};
}

constexpr auto kCallbacks = make_callbacks(std::make_integer_sequence<u32, kImportStubCount>{});

}  // namespace

std::span<const ImportStub> import_stubs() { return kImportStubs; }

std::string import_stub_name(const ImportStub& stub) {
    std::string name;
    name.reserve(stub.module.size() + 12);
    name += stub.module;
    name += "::";
    name += hex32(stub.nid);
    return name;
}

RecompiledFunction import_stub_callback(u32 slot) {
    return slot < kCallbacks.size() ? kCallbacks[slot] : nullptr;
}

void register_import_stubs(Runtime& runtime) {
    for (u32 slot = 0; slot < kImportStubCount; ++slot) {
        runtime.register_function(kImportStubs[slot].address, kCallbacks[slot],
                                  import_stub_name(kImportStubs[slot]));
    }
}

}  // namespace kestle
