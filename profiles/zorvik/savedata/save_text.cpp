/*
 * Cuts the release part out of a build id and writes times as local-time text. Both time formats
 * go through one strftime helper and differ only in their pattern.
 */
#include "profiles/zorvik/savedata/save_text.h"

#include <ctime>

namespace zorvik::savedata {
namespace {

bool all_of_chars(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// A time that cannot be converted gives an empty text. So does a result that overflows the 64
// bytes, since strftime then returns 0; the longest pattern here gives 19 characters.
std::string local_time_text(std::chrono::system_clock::time_point time, const char* pattern) {
    const std::time_t seconds =
        std::time_t(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, length);
}

}  // namespace

std::string release_of(std::string_view build_id) {
    constexpr std::string_view kDirty = "-dirty";
    std::string_view text = build_id;
    if (text.size() > kDirty.size() && text.ends_with(kDirty)) text.remove_suffix(kDirty.size());

    // The two dashes are looked for from the end, so a release name may hold dashes itself. In
    // "alpha-12-gabcdef0" last is 8 and before is 5, which leaves "12" as count and "gabcdef0" as
    // revision.
    const std::size_t last = text.rfind('-');
    if (last == std::string_view::npos || last == 0) return std::string(text);
    const std::size_t before = text.rfind('-', last - 1);
    if (before == std::string_view::npos || before == 0) return std::string(text);
    const std::string_view revision = text.substr(last + 1);
    const std::string_view count = text.substr(before + 1, last - before - 1);
    if (revision.size() < 5 || revision[0] != 'g' || !all_of_chars(revision.substr(1), "0123456789abcdef")) {
        return std::string(text);
    }
    if (count.empty() || !all_of_chars(count, "0123456789")) return std::string(text);
    return std::string(text.substr(0, before));
}

std::string timestamp_for_display(std::chrono::system_clock::time_point time) {
    return local_time_text(time, "%Y-%m-%d %H:%M");
}

std::string timestamp_for_path(std::chrono::system_clock::time_point time) {
    return local_time_text(time, "%Y-%m-%d_%H-%M-%S");
}

}  // namespace zorvik::savedata
