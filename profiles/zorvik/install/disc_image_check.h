#pragma once

// Proof that a chosen file is the supported release: an uncompressed ISO 9660
// image of a PSP game disc with the supported disc id and executable. Every
// way a file can fail has its own message for the user. The image is only
// read, never written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/iso_image.h"

namespace zorvik::install {

struct ImageInfo {
    std::uint64_t size_bytes = 0;  // the image file's size when it was opened
};

struct CheckedImage {
    ImageInfo info;
    std::vector<std::uint8_t> executable;  // PSP_GAME/SYSDIR/EBOOT.BIN
};

// Throw InstallError with the message of the first check that fails.
ImageInfo check_image(const std::filesystem::path& image);
CheckedImage inspect_image(const std::filesystem::path& image);
// The same with another expected digest of the executable in place of the
// built-in one.
CheckedImage inspect_image(const std::filesystem::path& image, std::string_view expected_digest);

// The whole file of an entry; InstallError when the image ends before it.
std::vector<std::uint8_t> read_entry(zorvik::IsoImage& image, const zorvik::IsoImage::Entry& entry);

// The string entries of a PARAM.SFO; what does not fit the file is left out.
std::map<std::string, std::string> parse_param_sfo(const std::vector<std::uint8_t>& bytes);

}  // namespace zorvik::install
