#include "profiles/zorvik/install/display_text.h"

#include <system_error>

#include "platform/text_encoding.h"
#include "platform/text_helpers.h"

namespace zorvik::install {

std::string display_text(const std::filesystem::path& path) {
    try {
        return zorvik::path_to_utf8(path);
    } catch (const std::system_error&) {
        return vosk::platform::sanitize_utf8(path.native());
    }
}

}  // namespace zorvik::install
