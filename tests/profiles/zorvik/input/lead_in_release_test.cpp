// A lead-in keeps its request pending for as long as the key is held, and
// ends at the first counted read after the key is let go.
#include <gtest/gtest.h>

#include "profiles/zorvik/input/lead_in.h"
#include "profiles/zorvik/input/psp_buttons.h"

namespace zorvik::input {
namespace {

constexpr std::uint32_t request = button_l | button_square;

TEST(LeadInRelease, PendingWhileHeldAndDoneOnceLetGo) {
    LeadIn lead;
    for (int i = 0; i < 40; ++i) {
        lead.apply(0, request, true);
        EXPECT_NE(lead.pending, 0u) << "held, read " << i;
    }
    lead.apply(0, 0, true);
    EXPECT_EQ(lead.pending, 0u) << "let go";
    EXPECT_EQ(lead.apply(0, 0, true), 0u);
}

}  // namespace
}  // namespace zorvik::input
