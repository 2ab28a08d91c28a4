// Gamepad mapping text: elements and their words, mapping lines, editing a
// mappings file, and detecting a moved control against a rest snapshot.
#include "profiles/zorvik/input/mapping_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::input::mapping {
namespace {

// The first value picks the kind: 1 for a button, 2 for a hat, 3 for an axis. Fields that a kind
// does not use stay zero, because the tests compare whole elements with ==.
Element button(int i) { return {1, i, 0, 0, false}; }
Element hat(int i, int d) { return {2, i, d, 0, false}; }
Element axis(int i, std::uint8_t half = 0, bool inverted = false) { return {3, i, 0, half, inverted}; }

const std::string guid = "03000000100800000100000010010000";

TEST(MappingText, ElementsRoundTripThroughTheirText) {
    // The indices sit on both sides of each change in digit count, up to the four digits a parsed
    // index may have. "b12345" below has five and is refused.
    for (int i : {0, 1, 9, 10, 99, 100, 999, 1000, 9999}) {
        const std::vector<Element> forms = {button(i), hat(i, 1), hat(i, 8), hat(i, 16),   axis(i),
                                            axis(i, 1), axis(i, 2), axis(i, 0, true), axis(i, 2, true)};
        for (const Element& e : forms) {
            EXPECT_EQ(parse_element(text(e)), e) << text(e);
        }
    }
    // Half 1 is written as a leading "+", half 2 as a leading "-", and inversion as a trailing
    // "~". The three are independent parts of the text.
    EXPECT_EQ(text(axis(3, 1, true)), "+a3~");
    EXPECT_EQ(text(hat(0, 4)), "h0.4");
    // An empty element has empty text, and empty text parses back to an empty element, so "not
    // mapped" survives the round trip too.
    EXPECT_EQ(text(Element{}), "");
}

TEST(MappingText, MalformedElementsAreEmpty) {
    struct Case {
        const char* text;
        Element expected;
    };
    // Parsing is all or nothing: trailing characters, a missing hat direction, a second sign or a
    // misplaced "~" give an empty element instead of a partial one. Only whitespace around the
    // text is forgiven, as in "  -a2~ ".
    const Case cases[] = {
        {"b", {}},          {"b12345", {}},     {"bx", {}},           {"b1x", {}},         {"h.1", {}},
        {"h1.", {}},        {"h1", {}},         {"h1.2.3", {}},       {"hh.1", {}},        {"x3", {}},
        {"a", {}},          {"a12345", {}},     {"~a1", {}},          {"+-a1", {}},        {"", {}},
        {"h0.16", hat(0, 16)}, {"  -a2~ ", axis(2, 2, true)}, {"\tb7\n", button(7)}, {"a0", axis(0)},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_element(c.text), c.expected) << '"' << c.text << '"';
}

TEST(MappingText, DescribesElementsForTheUser) {
    // The three bytes are the UTF-8 form of an em dash, shown for a target with nothing mapped.
    EXPECT_EQ(describe(Element{}), "\xE2\x80\x94");
    EXPECT_EQ(describe(button(12)), "Button 12");
    EXPECT_EQ(describe(hat(0, 2)), "Hat 0 right");
    // Hat directions are single bits: 1, 2, 4 or 8. The value 3 is 1 and 2 together, a diagonal,
    // which has no word of its own and is shown as "?".
    EXPECT_EQ(describe(hat(1, 3)), "Hat 1 ?");
    EXPECT_EQ(describe(axis(7, 2, true)), "Axis 7 - (inverted)");
    EXPECT_EQ(describe(axis(1, 1)), "Axis 1 +");
}

TEST(MappingText, TargetsAndInputIdentity) {
    EXPECT_EQ(field(0), "a");
    EXPECT_EQ(field(10), "lefttrigger");
    EXPECT_EQ(field(20), "righty");
    // Targets from 17 up are the stick axes. The triggers come earlier, such as "lefttrigger" at
    // 10, and do not count as axes here even though an axis may drive them.
    for (Target t = 0; t < target_count; ++t) EXPECT_EQ(is_axis(t), t >= 17) << int(t);
    // Half and inversion do not tell two inputs apart on the same axis, but each hat direction is
    // an input of its own. Two empty elements never match, so unmapped targets do not look like
    // duplicates.
    EXPECT_TRUE(axis(2, 1).same_input(axis(2, 2, true)));
    EXPECT_FALSE(hat(0, 1).same_input(hat(0, 2)));
    EXPECT_FALSE(Element{}.same_input(Element{}));
    EXPECT_FALSE(button(1).same_input(axis(1)));
}

TEST(MappingText, BuildsAndReadsBackAMappingLine) {
    Elements none{};
    EXPECT_EQ(build(" " + guid + " ", "Pad", none, "Linux"), guid + ",Pad,platform:Linux,");
    // A comma separates fields, so one inside the name would shift everything after it. It becomes
    // a space, as does the tab, and a name left blank is replaced by "Controller".
    EXPECT_EQ(build(guid, "A,B\tC", none, ""), guid + ",A B C,");
    EXPECT_EQ(build(guid, " \t ", none, ""), guid + ",Controller,");
    EXPECT_EQ(count(none), 0u);

    // Fields are written in target order with the platform last, and unmapped targets leave no
    // field at all. The five set here therefore give exactly five fields.
    Elements e{};
    e[0] = button(0);
    e[4] = hat(0, 1);
    e[10] = axis(2, 1);
    e[17] = axis(0);
    e[20] = axis(1, 0, true);
    const std::string line = build(guid, "Test", e, "Linux");
    EXPECT_EQ(line, guid + ",Test,a:b0,dpup:h0.1,lefttrigger:+a2,leftx:a0,righty:a1~,platform:Linux,");
    EXPECT_EQ(answers_of(line), e);
    EXPECT_EQ(count(e), 5u);

    EXPECT_EQ(answers_of(guid + ",name only"), none);
    const Elements later = answers_of(guid + ",N,a:b1, a:b2 ,platform:b3,junk,x :b4,");
    EXPECT_EQ(later[0], button(2));  // a later field for the same target wins
    EXPECT_EQ(count(later), 1u);     // "platform", a field without ":" and "x " are ignored
}

TEST(MappingText, FindsDropsAndReplacesAControllersLines) {
    const std::string upper = "03000000100800000100000010010000";
    const std::string other = "030000005e0400008e02000014010000";
    // Mixed line endings, a comment, a blank line and a second controller are here on purpose: an
    // edit must keep what it does not own.
    const std::string text = "# comment\r\n"
                             "\n" +
                             upper + ",Old,a:b1,platform:Windows,\r\n" + other + ",Xbox,a:b0,platform:Linux,\n" +
                             "03000000100800000100000010010000,Bare,a:b2,\n" + upper + ",Mine,a:b3,platform:Linux,\n";
    std::string wanted = upper;
    for (char& c : wanted) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The platform-less line comes first; another platform is skipped.
    EXPECT_EQ(find_line(text, wanted, "Linux"), upper + ",Bare,a:b2,");
    // With no platform asked for, the first line with this guid wins, whatever platform it names.
    // The result has lost its "\r".
    EXPECT_EQ(find_line(text, upper, ""), upper + ",Old,a:b1,platform:Windows,");
    // The whole guid has to match, not just the beginning of it.
    EXPECT_EQ(find_line(text, "0300", "Linux"), std::nullopt);
    EXPECT_EQ(guid_of("  # x, y"), "");
    EXPECT_EQ(platform_of("g,n,platform: Mac OS X ,a:b0"), "Mac OS X");
    // The comment and the blank line are not counted, which leaves the four mappings.
    EXPECT_EQ(lines(text).size(), 4u);

    bool removed = false;
    // Both the platform-less line and the Linux line go, since either would apply on Linux. The
    // Windows line stays, and every line now ends in a plain "\n".
    EXPECT_EQ(without(text, upper, "Linux", &removed),
              "# comment\n\n" + upper + ",Old,a:b1,platform:Windows,\n" + other + ",Xbox,a:b0,platform:Linux,\n");
    EXPECT_TRUE(removed);
    // The flag is still true from the call above, so this also shows that it is written when
    // nothing matches.
    without(text, "ffff", "Linux", &removed);
    EXPECT_FALSE(removed);

    const std::string line = upper + ",New,a:b4,platform:Linux,";
    // The new line is trimmed and goes to the end, after the lines it replaces have been dropped.
    EXPECT_EQ(with_line(text, "  " + line + "\n"),
              "# comment\n\n" + upper + ",Old,a:b1,platform:Windows,\n" + other + ",Xbox,a:b0,platform:Linux,\n" +
                  line + "\n");
}

TEST(MappingText, ABlankFilePlusALineIsTheHeaderAndTheLine) {
    EXPECT_EQ(file_header.size(), 281u);
    const std::string line = guid + ",Pad,a:b0,platform:Linux,";
    const std::string expected = std::string(file_header) + line + "\n";
    // The third text holds nothing but the line being replaced. Once that is dropped the file is
    // blank, so it gets the header just like an empty one.
    for (const std::string& text : {std::string(), std::string(" \n\t\r\n"), guid + ",Old,a:b1,platform:Linux,\n"}) {
        EXPECT_EQ(with_line(text, line), expected) << text;
    }
}

// A snapshot lists buttons, hats and axes in that order. This helper fills the axes only.
Snapshot axes(std::vector<std::int16_t> values) { return {{}, {}, std::move(values)}; }

TEST(MappingText, DetectsTheMovedControlWithItsThresholds) {
    struct Case {
        const char* what;
        Snapshot rest, now;
        bool axis_only;
        std::optional<Element> expected;
    };
    // An axis resting at an extreme is taken whole, inverted if it moves down, while one resting
    // at the centre gives the half it was pushed to. The change must exceed 16384. When a stick
    // axis is wanted, buttons and axes resting at an extreme are passed over, and a push to the
    // negative side gives the whole axis inverted.
    const Case cases[] = {
        {"trigger from -32768 up", axes({-32768}), axes({32767}), false, axis(0)},
        {"axis resting high pulled down", axes({32767}), axes({-32768}), false, axis(0, 0, true)},
        {"stick pushed negative", axes({0, 0}), axes({0, -20000}), false, axis(1, 2)},
        {"stick pushed positive", axes({0}), axes({20000}), false, axis(0, 1)},
        {"stick pushed negative, axis wanted", axes({0, 0}), axes({0, -20000}), true, axis(1, 0, true)},
        {"a change of exactly 16384", axes({0}), axes({16384}), false, std::nullopt},
        {"a change of 16385", axes({0}), axes({16385}), false, axis(0, 1)},
        {"a resting trigger is skipped for a stick axis", axes({-32768, 0}), axes({32767, 17000}), true, axis(1)},
        {"the larger change wins, ties the lower axis", axes({0, 0, 0}), axes({20000, -30000, 30000}), false,
         axis(1, 2)},
        {"axes missing from rest count as 0", axes({}), axes({0, 20000}), false, axis(1, 1)},
        {"a new button before an axis", {{false, true}, {}, {0}}, {{false, true, true}, {}, {30000}}, false,
         button(2)},
        {"a held button is not new", {{true}, {}, {}}, {{true}, {}, {}}, false, std::nullopt},
        {"buttons are ignored for an axis", {{false}, {}, {0}}, {{true}, {}, {0}}, true, std::nullopt},
        {"a hat direction", {{}, {0, 0}, {}}, {{}, {0, 4}, {}}, false, hat(1, 4)},
        {"a diagonal is never taken", {{}, {0}, {}}, {{}, {3}, {}}, false, std::nullopt},
        {"a hat not at rest is skipped", {{}, {1}, {}}, {{}, {2}, {}}, false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(detect(c.rest, c.now, c.axis_only), c.expected) << c.what;
}

TEST(MappingText, AtRestOnceNothingNewIsHeld) {
    // The limit here is 8192, half of what detect() needs: a change of 8192 is still at rest, 8193
    // is not.
    EXPECT_FALSE(at_rest(axes({100}), axes({100 + 8193})));
    EXPECT_TRUE(at_rest(axes({100}), axes({100 - 8192})));
    EXPECT_FALSE(at_rest({{false}, {}, {}}, {{true}, {}, {}}));
    EXPECT_TRUE(at_rest({{true}, {}, {}}, {{false}, {}, {}}));  // released since rest
    EXPECT_FALSE(at_rest({{}, {0}, {}}, {{}, {8}, {}}));
    // A hat missing from the rest snapshot counts as centred, so any direction on it is new.
    EXPECT_FALSE(at_rest({{}, {}, {}}, {{}, {1}, {}}));
}

}  // namespace
}  // namespace zorvik::input::mapping
