#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runtime/executable_image.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

namespace kestle {

// One import of the main module: the guest address of its stub (a JR ra/NOP
// pair), the exporting module and the function's NID. A stub's cache slot is
// its index in import_stubs().
struct ImportStub {
    u32 address;
    std::string_view module;
    u32 nid;
};

// The stub area at the end of the translated range: 290 stub positions, 263
// of them bound to an import.
inline constexpr u32 kImportStubAreaBegin = 0x0890B8E0;
inline constexpr u32 kImportStubAreaEnd = 0x0890C1F0;
inline constexpr u32 kImportStubCount = 263;

// Every stub, in registration (cache-slot) order.
std::span<const ImportStub> import_stubs();

// "<module>::0x<NID as eight upper-case hex digits>".
std::string import_stub_name(const ImportStub& stub);

// The host function registered at stub `slot`, or null past the table.
RecompiledFunction import_stub_callback(u32 slot);

// Registers the callback of every stub at its address, in slot order. Each
// replaces the translated JR ra of its word and overrides the unit holding it.
void register_import_stubs(Runtime& runtime);

// Gives every import of the loaded executable whose stub is not one of the
// built-in stubs a stub that calls its handler by module and NID, as the
// built-in ones do (without a cache slot). Left alone, such a stub's JR ra
// would return to the game without calling anything. The number registered.
u64 register_extra_import_stubs(Runtime& runtime, std::span<const PspImport> imports);

}  // namespace kestle
