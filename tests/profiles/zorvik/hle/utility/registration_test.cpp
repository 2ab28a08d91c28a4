// The utility module's registration: the twelve functions bind by name, a
// name the registry lacks stops the installation, and dialogs of other
// libraries bind through the same table.

#include "profiles/zorvik/hle/utility/utility_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "profiles/zorvik/hle/dialogs/dialog_lifecycle.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/profile_installation.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "runtime/error.h"
#include "tests/profiles/zorvik/hle/utility/utility_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {
namespace {

// Installation stops at the first name that cannot be resolved, so the exact message also pins
// OskInitStart as the first function looked up.
TEST_F(KernelTest, AFunctionTheRegistryLacksStopsTheRegistrationWithItsName) {
    // This runtime knows only the kernel's own modules.
    HleRegistrar registrar(runtime);
    try {
        register_utility(registrar, "/nowhere/ms0");
        FAIL() << "bound without NIDs";
    } catch (const kestle::Error& e) {
        EXPECT_STREQ(e.what(), "Unknown HLE function sceUtility::sceUtilityOskInitStart (missing from configs/nids.csv)");
    }
}

TEST_F(HleCallTest, TheUtilityModuleBindsItsDialogsAndTheOnesOthersAdd) {
    int netconf_calls = 0;
    // Builds a handler that counts its call and finishes with its own value, so the result shows
    // which table slot a name was bound to.
    auto answer = [&netconf_calls](u32 value) {
        return [&netconf_calls, value](kestle::Runtime&, kestle::AllegrexContext& ctx) {
            ++netconf_calls;
            kernel().finish(ctx, value);
        };
    };
    // The entry must be in the table before register_utility runs, since the registration binds
    // what the table holds at that point.
    utility_dialogs().push_back({"Netconf", {answer(10), answer(11), answer(12), answer(13)}});
    install_utility_module();
    ASSERT_TRUE(profile_modules().register_utility);
    HleRegistrar registrar(runtime);
    const vosk::testing::TempFolder stick;
    profile_modules().register_utility(registrar, stick.path());
    // Three built-in dialogs with four functions each make 12, and the four added here make 16.
    EXPECT_EQ(registrar.bound_count(), 16u);
    EXPECT_EQ(savedata::memory_stick(), stick.path());
    for (const char* name : {"Osk", "MsgDialog", "Savedata"}) {
        EXPECT_EQ(invoke("sceUtility", "sceUtility" + std::string(name) + "GetStatus"), 0u) << name;
    }
    // The first slot answers InitStart with 10 and the last answers ShutdownStart with 13, which
    // fixes the order of the handlers in an entry.
    EXPECT_EQ(invoke("sceUtility", "sceUtilityNetconfInitStart"), 10u);
    EXPECT_EQ(invoke("sceUtility", "sceUtilityNetconfShutdownStart"), 13u);
    EXPECT_EQ(netconf_calls, 2);
}

// poll() returns the current status and then advances it, so the value read is one step behind
// what status() would now give. It rests at 3 until a shutdown.
TEST(DialogLifecycle, PollAndShutdownStepTheStatus) {
    DialogLifecycle d;
    EXPECT_EQ(d.poll(), 0u);
    // A shutdown with no dialog started returns false and leaves the status at 0, whereas the
    // early one below also returns false but does move it to 4.
    EXPECT_FALSE(d.shutdown());
    EXPECT_EQ(d.status(), 0u);
    d.start();
    std::vector<u32> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(d.poll());
    EXPECT_EQ(seen, (std::vector<u32>{1, 2, 3, 3}));
    EXPECT_TRUE(d.shutdown());
    EXPECT_EQ(d.poll(), 4u);
    // Reading 4 once is what brings the dialog back to 0.
    EXPECT_EQ(d.poll(), 0u);
    d.start();
    d.poll();
    EXPECT_FALSE(d.shutdown());  // at 2: not finished, still shuts down
    EXPECT_EQ(d.status(), 4u);
}

}  // namespace
}  // namespace zorvik::testing
