/*
 * Drives run_installer through whole setup conversations without a display and compares what it
 * asked and did, in order, with an expected log. The scripted interface hands out queued answers
 * and appends events to one vector, so a single comparison shows both the path taken and each
 * return to an earlier step. The fixture supplies an accepted disc image, a rejected one and a
 * data folder that does not exist yet. The later tests cover console progress, problem reports and
 * the choice of interface; the last two work through process-wide state, the environment and the
 * screen hooks, and clear the hooks before they end.
 */
#include "profiles/zorvik/install/setup_driver.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_stdinc.h>

#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "profiles/zorvik/install/settings_file.h"
#include "profiles/zorvik/install/setup_screens.h"
#include "tests/profiles/zorvik/install/disc_builder.h"
#include "tests/support/temp_folder.h"

namespace zorvik::install {
namespace {

using testing::build_disc;
using testing::DiscLayout;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Hands out the oldest answer. A question the script did not expect throws and names itself,
// because front() on an empty deque is undefined behaviour. The answer is copied out before
// pop_front() destroys the element.
template <typename T>
T next(std::deque<T>& answers, const char* what) {
    if (answers.empty()) throw std::logic_error(std::string("the script has no answer for ") + what);
    T answer = answers.front();
    answers.pop_front();
    return answer;
}

// Answers the setup conversation from a script and writes down what it was
// asked, in order.
class ScriptedUi : public InstallerUi {
public:
    std::deque<bool> introduce_answers;
    // Here and in the storage answers, std::nullopt plays the user backing out of the question.
    std::deque<std::optional<std::filesystem::path>> image_answers;
    std::deque<std::optional<ImageStorage>> storage_answers;
    std::deque<bool> retry_answers;
    // The default of -1 never matches, because the counter starts at 0 and only rises.
    int cancel_at_progress = -1;  // the progress call that cancels, counted from 0

    std::vector<std::string> events;

    bool introduce(const std::filesystem::path& folder) override {
        events.push_back("introduce " + folder.filename().string());
        return next(introduce_answers, "introduce");
    }
    std::optional<std::filesystem::path> choose_image() override {
        events.push_back("choose_image");
        return next(image_answers, "choose_image");
    }
    std::optional<ImageStorage> choose_storage(const std::filesystem::path& image, const ImageInfo& info,
                                               const std::filesystem::path&) override {
        // The trailing number is a bool turned into text: "1" when the size found by the check
        // equals the size of the file on disk, otherwise "0".
        events.push_back("choose_storage " + image.filename().string() + " " +
                         std::to_string(info.size_bytes == std::filesystem::file_size(image)));
        return next(storage_answers, "choose_storage");
    }
    void run_task(const std::string& title, const std::function<void()>& task) override {
        // Logged before the base class runs the task, so events raised inside the task come after
        // its title.
        events.push_back("task " + title);
        InstallerUi::run_task(title, task);
    }
    void progress(const std::string& text, std::uint64_t done, std::uint64_t total) override {
        // The post-increment compares the number of this call, so 0 cancels the very first one.
        // The throw comes before the log line, which means a cancelled call leaves no event.
        if (progress_calls++ == cancel_at_progress) throw InstallCancelled();
        // Only completion is logged; otherwise the expected lists would depend on how many pieces
        // a copy is split into.
        if (done == total) events.push_back("progress " + text + " done");
    }
    bool offer_retry(const std::string& message) override {
        events.push_back("retry " + message);
        return next(retry_answers, "offer_retry");
    }
    void finished(const std::filesystem::path&) override { events.push_back("finished"); }

private:
    // Counts over the whole conversation and is not reset between tasks.
    int progress_calls = 0;
};

// Each test gets a new fixture, and with it a new temporary folder. The data folder is only named
// here, not created, so a test can tell whether the installer made it.
class SetupDriver : public ::testing::Test {
protected:
    void SetUp() override {
        good = build_disc(work.path(), "good");
        DiscLayout other;
        // A different disc id and title make this image fail the check, and both turn up in the
        // message that the failed-check test expects.
        other.param_sfo = testing::param_sfo(testing::game_sfo_entries("ULJM05800", "Another Saga"));
        wrong = build_disc(work.path(), "wrong", other);
        folder = work.path() / "data";
    }

    TempFolder work;
    std::filesystem::path good;
    std::filesystem::path wrong;
    std::filesystem::path folder;
};

using Events = std::vector<std::string>;

TEST_F(SetupDriver, QuittingAtTheFirstScreenChecksNothing) {
    ScriptedUi ui;
    ui.introduce_answers = {false};
    EXPECT_FALSE(run_installer(ui, folder));
    // A single event proves that neither the image question nor the check was reached; "data" is
    // the last part of the folder's path.
    EXPECT_EQ(ui.events, Events{"introduce data"});
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(SetupDriver, CompleteConversationInstalls) {
    ScriptedUi ui;
    ui.introduce_answers = {true};
    ui.image_answers = {good};
    ui.storage_answers = {ImageStorage::copy};
    EXPECT_TRUE(run_installer(ui, folder));
    // The copy runs inside the "Setting up" task, so its completion is logged between that title
    // and "finished".
    const Events expected = {"introduce data",           "choose_image", "task Checking the disc image",
                             "choose_storage good.iso 1", "task Setting up", "progress Copying the disc image done",
                             "finished"};
    EXPECT_EQ(ui.events, expected);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "EBOOT.ELF"));
    EXPECT_EQ(vosk::testing::read_test_file(folder / "disc.iso"), vosk::testing::read_test_file(good));
}

TEST_F(SetupDriver, BackingOutReturnsOneStep) {
    ScriptedUi ui;
    // Back out of the image choice, then of the storage question; the next
    // image is checked from scratch and set up in place.
    ui.introduce_answers = {true, true};
    ui.image_answers = {std::nullopt, good, good};
    // The first answer leads back to the image question, not to the first screen, which is why
    // three image answers but only two introductions are needed.
    ui.storage_answers = {std::nullopt, ImageStorage::in_place};
    EXPECT_TRUE(run_installer(ui, folder));
    const Events expected = {"introduce data",
                             "choose_image",
                             "introduce data",
                             "choose_image",
                             "task Checking the disc image",
                             "choose_storage good.iso 1",
                             "choose_image",
                             "task Checking the disc image",
                             "choose_storage good.iso 1",
                             "task Setting up",
                             "finished"};
    EXPECT_EQ(ui.events, expected);
    // Setting up in place records where the image lies instead of copying it, hence no "progress
    // ... done" event above. The path is stored as absolute, so it does not depend on the working
    // directory of a later start.
    EXPECT_EQ(read_settings_file(folder).at("disc_image"), std::filesystem::absolute(good).string());
}

TEST_F(SetupDriver, FailedCheckOffersAnotherImageWithoutTheFirstScreen) {
    const std::string message =
        "\"wrong.iso\" is Another Saga (ULJM05800). Project Vosk supports only Zorvik Saga, the Japanese release with "
        "disc id TQRZ-04172. Other releases and regions are not supported.";
    {
        ScriptedUi ui;
        ui.introduce_answers = {true};
        ui.image_answers = {wrong, good};
        // Accepting the retry leads straight to choose_image. A second introduction would find its
        // queue empty and throw.
        ui.retry_answers = {true};
        ui.storage_answers = {ImageStorage::copy};
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(run_installer(ui, folder));
        // The same text reaches standard error and the retry question, so a console log keeps the
        // reason as well.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Setup: " + message + "\n");
        const Events expected = {"introduce data",
                                 "choose_image",
                                 "task Checking the disc image",
                                 "retry " + message,
                                 "choose_image",
                                 "task Checking the disc image",
                                 "choose_storage good.iso 1",
                                 "task Setting up",
                                 "progress Copying the disc image done",
                                 "finished"};
        EXPECT_EQ(ui.events, expected);
    }
    {
        ScriptedUi ui;
        ui.introduce_answers = {true};
        ui.image_answers = {wrong};
        ui.retry_answers = {false};
        // Uses another folder because the first block has already installed into the fixture's
        // one. Declining the retry ends the whole run with false.
        EXPECT_FALSE(run_installer(ui, work.path() / "other"));
        EXPECT_EQ(ui.events.back(), "retry " + message);
    }
}

TEST_F(SetupDriver, CancellingTheCopyGoesBackToTheImageChoice) {
    ScriptedUi ui;
    // The second answer is needed because the run does not end at the cancelled copy: it returns
    // to the image choice, backs out to the first screen and quits there.
    ui.introduce_answers = {true, false};
    ui.image_answers = {good, std::nullopt};
    ui.storage_answers = {ImageStorage::copy};
    // The check reports no progress, so call 0 falls in "Setting up"; the expected events show the
    // storage question answered before the cancellation.
    ui.cancel_at_progress = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(run_installer(ui, folder));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Setup: cancelled\n");
    // There is no "retry" event: a cancellation is the user's own choice and is not presented as a
    // failure.
    const Events expected = {"introduce data",
                             "choose_image",
                             "task Checking the disc image",
                             "choose_storage good.iso 1",
                             "task Setting up",
                             "choose_image",
                             "introduce data"};
    EXPECT_EQ(ui.events, expected);
    // Neither finished files nor partly written ".part" files may remain, or a later start could
    // find half an installation.
    EXPECT_FALSE(std::filesystem::exists(folder / "disc.iso.part"));
    EXPECT_FALSE(std::filesystem::exists(folder / "EBOOT.ELF.part"));
    EXPECT_FALSE(std::filesystem::exists(folder / "EBOOT.ELF"));
}

TEST_F(SetupDriver, OtherFailuresPassToTheCaller) {
    // Replaces only the image question, so the exception starts inside the interface itself. It
    // must reach the caller unchanged and not become a retry question.
    struct Throwing : ScriptedUi {
        std::optional<std::filesystem::path> choose_image() override { throw std::runtime_error("dialog broke"); }
    } ui;
    ui.introduce_answers = {true};
    EXPECT_THROW(run_installer(ui, folder), std::runtime_error);
}

// print_progress remembers the last text and step, so the order of these calls matters. 1% prints
// as the first line, 2% and 4% stay within the same five-percent step, and 5% opens the next one.
// "Checking" at 5% prints because the text changed.
TEST(PrintProgress, OneLinePerTextAndFivePercentStep) {
    ::testing::internal::CaptureStdout();
    print_progress("Copying", 1, 100);
    print_progress("Copying", 2, 100);
    print_progress("Copying", 4, 100);
    print_progress("Copying", 5, 100);
    print_progress("Checking", 5, 100);
    // A total of zero counts as complete and gives 100%, with no division by zero.
    print_progress("Copying", 0, 0);
    print_progress("Copying", 5u << 20, 10u << 20);
    // Dropping from 50% to 0% prints too, so any change of step counts, not just a rise. A total
    // of exactly 1 MB is shown without sizes, unlike the 10 MB one above.
    print_progress("Copying", 5, 1u << 20);
    // One byte short is 99.99997%, which is cut to 99%, so 100% is not shown before the end. The
    // sizes are cut to whole megabytes in the same way, which makes both read 3 MB.
    print_progress("Copying", 3u << 20, (3u << 20) + 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Copying: 1%\n"
              "Copying: 5%\n"
              "Checking: 5%\n"
              "Copying: 100%\n"
              "Copying: 50% (5 MB of 10 MB)\n"
              "Copying: 0%\n"
              "Copying: 99% (3 MB of 3 MB)\n");
}

TEST(ReportProblem, AlwaysOnStandardErrorThenOnScreenOrDialog) {
    SDL_setenv_unsafe("ZORVIK_NO_RENDER", "1", 1);
    ::testing::internal::CaptureStderr();
    // With no hooks set and rendering off, nobody can answer, so the result is false even though
    // setup was offered.
    EXPECT_FALSE(report_problem("Disc image not found", "It moved.", true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Disc image not found: It moved.\n");

    ProblemAnswer answer = ProblemAnswer::set_up_again;
    std::vector<bool> offers;
    SetupScreenHooks hooks;
    hooks.show_problem = [&](const std::string&, const std::string&, bool offer_setup) {
        offers.push_back(offer_setup);
        return answer;
    };
    set_setup_screen_hooks(hooks);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(report_problem("Disc image not found", "It moved.", true));
    // The hook still answers set_up_again here, yet the result is false: the answer counts only
    // when setup was offered.
    EXPECT_FALSE(report_problem("Can't write to the data folder", "Read-only.", false));
    answer = ProblemAnswer::closed;
    EXPECT_FALSE(report_problem("Disc image not found", "It moved.", true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Disc image not found: It moved.\nCan't write to the data folder: Read-only.\n"
              "Disc image not found: It moved.\n");
    EXPECT_EQ(offers, (std::vector<bool>{true, false, true}));
    // The hook refers to local variables of this test, so it must be removed before they go out of
    // scope.
    set_setup_screen_hooks({});
}

TEST(MakeInstallerUi, SetupScreensFirstThenDialogsThenNone) {
    SDL_setenv_unsafe("ZORVIK_NO_RENDER", "1", 1);
    EXPECT_EQ(make_installer_ui(), nullptr);

    // A borrowed pointer that shows the hook's own object comes back, not a wrapper or a second
    // one. It stays valid as long as the returned unique_ptr lives.
    InstallerUi* made = nullptr;
    SetupScreenHooks hooks;
    hooks.make_setup_screens = [&]() -> std::unique_ptr<InstallerUi> {
        auto screens = std::make_unique<ScriptedUi>();
        made = screens.get();
        return screens;
    };
    set_setup_screen_hooks(hooks);
    // ZORVIK_NO_RENDER is still set, so this also shows that the hook is consulted before that
    // variable can rule out an interface.
    const std::unique_ptr<InstallerUi> ui = make_installer_ui();
    EXPECT_NE(ui, nullptr);
    EXPECT_EQ(ui.get(), made);
    set_setup_screen_hooks({});
}

}  // namespace
}  // namespace zorvik::install
