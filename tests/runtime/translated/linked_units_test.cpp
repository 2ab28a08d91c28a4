#include <gtest/gtest.h>

#include "runtime/translated/generated_functions.h"
#include "runtime/translated/import_stubs.h"
#include "tests/runtime/translated/hand_units.h"

namespace kestle {

// This test program links "generated" units of its own: the hand-written
// ones. Its definition replaces the library's empty default list.
std::span<const UnitRegistration> translated_unit_registrations() { return kHandUnits; }

namespace {

TEST(GeneratedFunctions, RegistersTheLinkedUnitsThenTheStubs) {
    Runtime runtime(0x2000000);
    register_generated_functions(runtime);
    const RuntimeInspector inspector(runtime);
    EXPECT_EQ(inspector.unit_at(0x08804000), recomp_unit_0000);
    EXPECT_EQ(inspector.unit_at(0x0880C000), recomp_unit_0002);
    // The stubs came last, so they hold their words and the stub units are
    // reached word by word.
    EXPECT_EQ(runtime.function_at(0x0890B8E0), import_stub_callback(0));
    EXPECT_EQ(runtime.function_at(0x0890C1E8), import_stub_callback(262));
    EXPECT_EQ(runtime.function_at(0x0890C1EC), recomp_unit_0066);
    EXPECT_EQ(inspector.unit_at(0x0890C1EC), nullptr);
    EXPECT_EQ(runtime.function_count(), 8336u);
}

}  // namespace
}  // namespace kestle
