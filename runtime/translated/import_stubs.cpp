#include "runtime/translated/import_stubs.h"

#include <array>
#include <map>
#include <set>
#include <string>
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

// Extra stubs by canonical address; filled at start-up, on the emulation
// thread, before the run.
struct ExtraStub {
    std::string module;
    u32 nid = 0;
};

std::map<u32, ExtraStub>& extra_stubs() {
    static std::map<u32, ExtraStub> stubs;
    return stubs;
}

constexpr u32 kAddressMask = 0x1FFFFFFF;

void extra_import_stub(Runtime& runtime, AllegrexContext& ctx) {
    const auto it = extra_stubs().find(ctx.pc & kAddressMask);
    if (it == extra_stubs().end()) {
        runtime.stop("No import at stub " + hex32(ctx.pc));
        return;
    }
    const RuntimeExecutionContextToken token = capture_runtime_execution_context();
    const u32 stub_pc = ctx.pc;
    const u32 return_address = ctx.gpr[31];
    runtime.invoke_import(it->second.module, it->second.nid, ctx);
    if (runtime.stopped() || !runtime_execution_context_matches(token) || ctx.pc != stub_pc) {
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

u64 register_extra_import_stubs(Runtime& runtime, std::span<const PspImport> imports) {
    std::set<u32> built_in;
    for (const ImportStub& stub : kImportStubs) {
        built_in.insert(stub.address & kAddressMask);
    }
    u64 registered = 0;
    for (const PspImport& import : imports) {
        const u32 address = import.stub & kAddressMask;
        if (built_in.count(address) != 0) {
            continue;
        }
        extra_stubs()[address] = ExtraStub{import.module, import.nid};
        runtime.register_function(import.stub, &extra_import_stub, import.module + "::" + hex32(import.nid));
        ++registered;
    }
    return registered;
}

}  // namespace kestle
