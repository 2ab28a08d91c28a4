/*
 * The short overload passes the linked-in unit list to the other, which runs each registration and
 * then adds the stubs.
 */
#include "runtime/translated/generated_functions.h"

#include "runtime/translated/import_stubs.h"

namespace kestle {

u64 register_generated_functions(Runtime& runtime) {
    return register_generated_functions(runtime, translated_unit_registrations());
}

u64 register_generated_functions(Runtime& runtime, std::span<const UnitRegistration> units) {
    const u64 before = runtime.function_count();
    for (const UnitRegistration register_unit : units) {
        register_unit(runtime);
    }
    // Measured before the stubs go in, so they never enter the count.
    const u64 translated = runtime.function_count() - before;
    register_import_stubs(runtime);
    return translated;
}

}  // namespace kestle
