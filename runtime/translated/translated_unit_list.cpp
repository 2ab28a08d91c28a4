#include "runtime/translated/generated_functions.h"

namespace kestle {

// Without generated code the program has no translated units of its own and
// the dispatcher runs the main module through the interpreter.
[[gnu::weak]] std::span<const UnitRegistration> translated_unit_registrations() { return {}; }

}  // namespace kestle
