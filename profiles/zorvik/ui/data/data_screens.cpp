#include "profiles/zorvik/ui/data/data_screens.h"

namespace zorvik::ui {
namespace {

// Made on first use; at exit its destructor lets a running copy finish.
std::unique_ptr<DataScreens> program_screens;
DataScreens* in_use = nullptr;

}  // namespace

DataScreens& data_screens() {
    if (in_use == nullptr) {
        if (!program_screens) program_screens = std::make_unique<DataScreens>();
        in_use = program_screens.get();
    }
    return *in_use;
}

DataScreensInUse::DataScreensInUse(DataScreens& screens) : previous_(in_use) { in_use = &screens; }

DataScreensInUse::~DataScreensInUse() { in_use = previous_; }

}  // namespace zorvik::ui
