#include "profiles/zorvik/ui/data/folder_opener.h"

#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/ui/folder_links.h"

namespace zorvik::ui {

bool open_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The log line shows the name as far as it is text; the address needs
    // valid UTF-8 and is never built from a name that is not.
    std::string shown = "a folder whose name is not UTF-8";
    try {
        shown = path_to_utf8(folder);
    } catch (const std::exception&) {
    }
    return open_folder(folder, shown);
}

}  // namespace zorvik::ui
