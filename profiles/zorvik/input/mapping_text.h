#pragma once

// Gamepad mappings as text, in the form of SDL's mapping lines: the raw
// joystick inputs a mapping names, one controller's line, the editing of a
// whole mappings file, the words shown to the user, and the detection of a
// newly moved control against a rest snapshot (the set-up wizard). Pure
// functions over strings and values; no SDL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::input::mapping {

struct Element {
    std::uint8_t kind = 0;  // 0 none, 1 button, 2 hat, 3 axis
    std::int32_t index = 0;
    std::int32_t hat = 0;   // hat direction bits: 1 up, 2 right, 4 down, 8 left
    std::uint8_t half = 0;  // axis: 0 whole, 1 positive half, 2 negative half
    bool inverted = false;

    bool empty() const { return kind == 0; }
    // The two halves of one axis are the same input.
    bool same_input(const Element& other) const;
    bool operator==(const Element&) const = default;
};

using Target = std::uint8_t;
inline constexpr std::size_t target_count = 21;
using Elements = std::array<Element, target_count>;

// The gamepad field a target fills ("a" .. "righty").
std::string_view field(Target target);
// The stick axes (leftx .. righty); the triggers are not.
bool is_axis(Target target);

struct Snapshot {
    std::vector<bool> buttons;
    std::vector<std::uint8_t> hats;
    std::vector<std::int16_t> axes;
};

// The three comment lines every written mappings file begins with.
extern const std::string_view file_header;

std::string text(const Element& element);
Element parse_element(std::string_view text);
std::string describe(const Element& element);
std::size_t count(const Elements& elements);
std::string clean_name(std::string_view name);
std::string build(std::string_view guid, std::string_view name, const Elements& elements, std::string_view platform);
Elements answers_of(std::string_view line);

std::vector<std::string> lines(std::string_view text);
std::string_view guid_of(std::string_view line);
std::string_view platform_of(std::string_view line);
std::optional<std::string> find_line(std::string_view text, std::string_view guid, std::string_view platform);
std::string without(std::string_view text, std::string_view guid, std::string_view platform, bool* removed = nullptr);
std::string with_line(std::string_view text, std::string_view line);

std::optional<Element> detect(const Snapshot& rest, const Snapshot& now, bool axis_only);
bool at_rest(const Snapshot& rest, const Snapshot& now);

}  // namespace zorvik::input::mapping
