// The network texts at the edges of each unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "profiles/zorvik/ui/menu/network_texts.h"

namespace zorvik::ui {
namespace {

TEST(NetworkTexts, EachTextChangesUnitExactlyAtItsLimit) {
    const struct {
        const char* what;
        std::string text;
        const char* expected;
    } cases[] = {
        {"bytes", bytes_text(0), "0 B"},
        {"bytes", bytes_text(9999), "9999 B"},
        {"bytes", bytes_text(10000), "9.8 KB"},
        {"bytes", bytes_text(9'999'999), "9765.6 KB"},
        {"bytes", bytes_text(10'000'000), "9.5 MB"},
        {"duration", duration_text(999), "0 s"},
        {"duration", duration_text(59999), "59 s"},
        {"duration", duration_text(60000), "1 min 0 s"},
        {"duration", duration_text(3'599'999), "59 min 59 s"},
        {"duration", duration_text(3'600'000), "1 h 0 min"},
        {"duration", duration_text(90'061'000), "25 h 1 min"},
        {"players", players_text(0), "0 players"},
        {"players", players_text(1), "1 player"},
        {"players", players_text(2), "2 players"},
        {"hall", hall_name("VXRAQ000"), "Hall 1"},
        {"hall", hall_name("VXRAQ011"), "Hall 12"},
        {"hall", hall_name("VXRAQ999"), "Hall 1000"},
        {"hall", hall_name("VXRAQ01"), "VXRAQ01"},
        {"hall", hall_name("VXRAQ0111"), "VXRAQ0111"},
        {"hall", hall_name("VXRAQ0a1"), "VXRAQ0a1"},
        {"hall", hall_name("vxraq000"), "vxraq000"},
        {"hall", hall_name(""), ""},
        {"traffic", traffic_text(3, 4, 120, 1200), "in 3 (120 B), out 4 (1200 B)"},
        {"traffic", traffic_text(0, 7, 0, 20000), "in 0 (0 B), out 7 (19.5 KB)"},
        // Names from other machines never hide the rest of a label.
        {"label", label_name("Ana"), "Ana"},
        {"label", label_name("Ana#1"), "Ana#1"},
        {"label", label_name("Trusted##"), "Trusted# #"},
        {"label", label_name("a###b"), "a# # #b"},
        {"label", label_name("a\nb"), "a\\x0Ab"},
    };
    // The texts were computed when the table was built, so one wrong entry does not keep the
    // others from being compared.
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

}  // namespace
}  // namespace zorvik::ui
