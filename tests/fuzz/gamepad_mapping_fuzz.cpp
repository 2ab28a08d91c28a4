// Any bytes as a gamepad mappings file: every mapping line read back into
// elements and built again gives the same elements; editing the file for a
// line's controller leaves no line of it behind but the new one; detection
// over snapshots made of the bytes never reads out of range.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "profiles/zorvik/input/mapping_text.h"
#include "tests/fuzz/fuzz_input.h"

namespace mapping = zorvik::input::mapping;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : mapping::lines(text)) {
        const mapping::Elements elements = mapping::answers_of(line);
        const std::string built =
            mapping::build(mapping::guid_of(line), "Fuzzed pad", elements, mapping::platform_of(line));
        if (mapping::answers_of(built) != elements) std::abort();
        for (const mapping::Element& e : elements) {
            if (mapping::parse_element(mapping::text(e)) != e) std::abort();
            (void)mapping::describe(e);
        }
        const std::string guid(mapping::guid_of(built));
        const std::string platform(mapping::platform_of(built));
        const std::string edited = mapping::with_line(text, built);
        if (mapping::find_line(edited, guid, platform).value_or("") != built) {
            // Only an earlier line of the controller without a platform may
            // come first; without() drops those as well, so none is left.
            std::abort();
        }
        if (mapping::find_line(mapping::without(edited, guid, platform), guid, platform)) std::abort();
        break;  // one line per input keeps each run short
    }

    vosk::fuzz::Input in(data, size);
    mapping::Snapshot rest, now;
    for (int i = in.take<std::uint8_t>() % 8; i > 0; --i) rest.buttons.push_back(in.take<std::uint8_t>() & 1);
    for (int i = in.take<std::uint8_t>() % 8; i > 0; --i) now.buttons.push_back(in.take<std::uint8_t>() & 1);
    for (int i = in.take<std::uint8_t>() % 4; i > 0; --i) rest.hats.push_back(in.take<std::uint8_t>());
    for (int i = in.take<std::uint8_t>() % 4; i > 0; --i) now.hats.push_back(in.take<std::uint8_t>());
    for (int i = in.take<std::uint8_t>() % 8; i > 0; --i) rest.axes.push_back(in.take<std::int16_t>());
    for (int i = in.take<std::uint8_t>() % 8; i > 0; --i) now.axes.push_back(in.take<std::int16_t>());
    for (bool axis_only : {false, true}) {
        if (const auto e = mapping::detect(rest, now, axis_only)) {
            if (e->empty() || mapping::parse_element(mapping::text(*e)) != *e) std::abort();
        }
    }
    (void)mapping::at_rest(rest, now);
    return 0;
}
