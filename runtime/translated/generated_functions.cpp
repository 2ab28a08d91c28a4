#include "runtime/translated/generated_functions.h"

#include "runtime/translated/import_stubs.h"

namespace kestle {

void register_generated_functions(Runtime& runtime) {
    register_generated_functions(runtime, translated_unit_registrations());
}

void register_generated_functions(Runtime& runtime, std::span<const UnitRegistration> units) {
    for (const UnitRegistration register_unit : units) {
        register_unit(runtime);
    }
    register_import_stubs(runtime);
}

}  // namespace kestle
