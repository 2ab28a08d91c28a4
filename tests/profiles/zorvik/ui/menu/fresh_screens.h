#pragma once

// Every test of an executable that includes this starts on screens' state
// of its own: a fresh owner of the menu's and of the data screens' state is
// put in use before the test's fixture is made and dropped after it is gone,
// so no page's state reaches the next test in the same process.

#include <gtest/gtest.h>

#include <memory>

#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"

namespace zorvik::ui::testing {

class FreshScreens : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        menu_ = std::make_unique<MenuScreens>();
        data_ = std::make_unique<DataScreens>();
        menu_in_use_ = std::make_unique<MenuScreensInUse>(*menu_);
        data_in_use_ = std::make_unique<DataScreensInUse>(*data_);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        data_in_use_.reset();
        menu_in_use_.reset();
        data_.reset();
        menu_.reset();
    }

private:
    std::unique_ptr<MenuScreens> menu_;
    std::unique_ptr<DataScreens> data_;
    std::unique_ptr<MenuScreensInUse> menu_in_use_;
    std::unique_ptr<DataScreensInUse> data_in_use_;
};

inline const bool fresh_screens_listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshScreens);
    return true;
}();

}  // namespace zorvik::ui::testing
