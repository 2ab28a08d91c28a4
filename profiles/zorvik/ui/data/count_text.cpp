/*
 * Puts a count before its noun; only exactly 1 takes the singular.
 */
#include "profiles/zorvik/ui/data/count_text.h"

namespace zorvik::ui {

std::string count_text(std::uint64_t n, const std::string& singular, const std::string& plural) {
    return std::to_string(n) + ' ' + (n == 1 ? singular : plural);
}

}  // namespace zorvik::ui
