#pragma once

// The one file and folder chooser: places along the top, the current
// folder's path, then its rows (choose this folder, parent, entries with
// folders first). Lists only the extensions asked for, counts what it hides,
// and can hand the choice to the platform's own dialog. Emulation thread;
// only the system dialog's completion may come from another thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

class FileBrowser {
public:
    struct Options {
        std::vector<std::string> extensions{".iso"};
        std::string filter_label = ".iso";
        std::string listed_label = ".iso images";
        std::string empty_text = "No folders or disc images here.";
        std::string choose_label;
        std::function<bool(const std::filesystem::path&)> choosable;
    };
    struct Entry {
        std::filesystem::path path;
        std::string name;
        bool is_folder = false;
        bool choosable = false;
        std::uint64_t size = 0;
    };
    struct Place {
        std::string label;
        std::filesystem::path path;
    };
    struct SystemDialog {
        std::mutex mutex;
        std::optional<std::filesystem::path> result;
        std::string error;
    };
    enum class Result : std::int32_t { browsing = 0, chosen = 1, back = 2 };

    explicit FileBrowser(const std::filesystem::path& start);
    FileBrowser(const std::filesystem::path& start, Options options);

    Result frame(bool back);
    const std::filesystem::path& chosen() const { return chosen_; }
    const std::filesystem::path& folder() const { return folder_; }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<Place>& places() const { return places_; }
    const std::string& error() const { return error_; }
    std::uint64_t hidden_count() const { return hidden_count_; }
    // The muted line under the rows; empty when there is none.
    std::string message() const;
    static ListIcon icon_of(const Entry& entry);

    // USERPROFILE when set, else the current folder, else "/".
    static std::filesystem::path home();

    // The system dialog's shared state, for its completion.
    const std::shared_ptr<SystemDialog>& system_dialog() const { return dialog_; }

private:
    void open(const std::filesystem::path& target, std::filesystem::path select);
    void find_places();
    bool listed(const std::filesystem::path& path) const;
    void start_system_dialog();

    Options options_;
    std::filesystem::path folder_;
    std::filesystem::path chosen_;
    std::vector<Entry> entries_;
    std::vector<Place> places_;
    std::string error_;
    bool show_all_ = false;
    std::uint64_t hidden_count_ = 0;
    std::optional<std::filesystem::path> focus_target_;
    bool focus_first_ = false;
    std::shared_ptr<SystemDialog> dialog_ = std::make_shared<SystemDialog>();
};

// A byte count in decimal units: "999 bytes", "12 KB", "700 MB", "1.5 GB".
std::string human_size(std::uint64_t bytes);

}  // namespace zorvik::ui
