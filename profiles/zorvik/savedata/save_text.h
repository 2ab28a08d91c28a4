#pragma once

// Texts of the saves screens: the release part of a build id and the two
// forms of a time stamp (local time).

#include <chrono>
#include <string>
#include <string_view>

namespace zorvik::savedata {

// "alpha-12-gabcdef0-dirty" and "alpha-12-gabcdef0" give "alpha"; a text not
// of that form comes back without a trailing "-dirty" only.
std::string release_of(std::string_view build_id);

// "%Y-%m-%d %H:%M" and "%Y-%m-%d_%H-%M-%S" of the time in whole seconds.
std::string timestamp_for_display(std::chrono::system_clock::time_point time);
std::string timestamp_for_path(std::chrono::system_clock::time_point time);

}  // namespace zorvik::savedata
