#pragma once

// The interface of the setup conversation. The setup screens implement it on
// screen, the system dialogs when the screens cannot be shown; the setup
// driver talks to the user only through it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "profiles/zorvik/install/disc_image_check.h"
#include "profiles/zorvik/install/installation.h"

namespace zorvik::install {

class InstallerUi {
public:
    virtual ~InstallerUi() = default;

    // The first screen, naming the data folder; false leaves setup.
    virtual bool introduce(const std::filesystem::path& data_folder) = 0;
    // Nothing means back to introduce.
    virtual std::optional<std::filesystem::path> choose_image() = 0;
    // Nothing means choose another image.
    virtual std::optional<ImageStorage> choose_storage(const std::filesystem::path& image, const ImageInfo& info,
                                                       const std::filesystem::path& data_folder) = 0;
    // Runs one long step; an implementation that draws meanwhile must still
    // pass the step's exception on to its caller.
    virtual void run_task(const std::string& /*title*/, const std::function<void()>& task) { task(); }
    // May throw InstallCancelled.
    virtual void progress(const std::string& text, std::uint64_t done, std::uint64_t total) = 0;
    // Shows a problem; true means choose another image, false gives up.
    virtual bool offer_retry(const std::string& message) = 0;
    virtual void finished(const std::filesystem::path& data_folder) = 0;
};

}  // namespace zorvik::install
