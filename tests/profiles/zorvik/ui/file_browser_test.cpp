// The file browser on a temporary tree, on headless frames: what it lists
// and in which order, what it says about hidden files, going up, refused
// folders and the system dialog's failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "profiles/zorvik/ui/file_browser.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;

// Drives a browser frame by frame on a temporary tree. The browser tells its decision through the
// value of frame(), so the helpers hand that value on to the test.
class FileBrowserTest : public WidgetTest {
protected:
    // The stream is a temporary that closes at the end of the statement, so the file has its full
    // size before a browser lists it.
    void touch(const fs::path& p, std::size_t bytes = 0) { std::ofstream(p) << std::string(bytes, 'x'); }
    // Draws one frame; the result stays browsing unless the browser decides something in it.
    FileBrowser::Result run(FileBrowser& b, bool back = false) {
        FileBrowser::Result r = FileBrowser::Result::browsing;
        frame([&] { r = b.frame(back); });
        return r;
    }
    // Key down in one frame, up in the next; the first decision of either.
    FileBrowser::Result press(FileBrowser& b, ImGuiKey key) {
        // As after a keyboard user's first arrow key: the cursor shows.
        ImGui::SetNavCursorVisible(true);
        ImGui::GetIO().AddKeyEvent(key, true);
        FileBrowser::Result r = run(b);
        ImGui::GetIO().AddKeyEvent(key, false);
        const FileBrowser::Result up = run(b);
        // A decision made on key down wins, since the frame after it would report browsing again
        // and hide it.
        return r != FileBrowser::Result::browsing ? r : up;
    }
    std::vector<std::string> names(const FileBrowser& b) {
        std::vector<std::string> out;
        for (const auto& e : b.entries()) out.push_back(e.name);
        return out;
    }
    vosk::testing::TempFolder tree_{"vosk-browser"};
};

// Covers order and filter in one folder. Folders lead, and within each group the case of letters
// is ignored, so beta.iso stands before Gamma.iso. X.ISO counts as an image despite its capitals.
TEST_F(FileBrowserTest, FoldersComeFirstCaseIsIgnoredAndCapitalImagesAreDiscs) {
    const fs::path root = tree_.path();
    fs::create_directory(root / "zeta");
    fs::create_directory(root / "Alpha");
    touch(root / "Gamma.iso");
    touch(root / "beta.iso", 1500);
    touch(root / "X.ISO");
    touch(root / "notes.txt");
    touch(root / ".hidden.iso");
    fs::create_directory(root / ".config");
    FileBrowser b(root);
    EXPECT_EQ(names(b), (std::vector<std::string>{"Alpha", "zeta", "beta.iso", "Gamma.iso", "X.ISO"}));
    ASSERT_EQ(b.entries().size(), 5u);
    EXPECT_EQ(FileBrowser::icon_of(b.entries()[4]), ListIcon::Disc);
    EXPECT_TRUE(b.entries()[4].choosable);
    EXPECT_EQ(FileBrowser::icon_of(b.entries()[0]), ListIcon::Folder);
    EXPECT_EQ(b.entries()[2].size, 1500u);
    // Only notes.txt is counted. The two names that begin with a dot are left out of the list and
    // out of the count.
    EXPECT_EQ(b.hidden_count(), 1u);
    EXPECT_EQ(b.message(), "1 other file is hidden; only .iso images are listed.");
    // Showing everything lists the text file, never the dot names.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    // The top face button switches the filter off. The text file then takes its place by name,
    // between Gamma.iso and X.ISO, and nothing is left to report as hidden.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadFaceUp, true);
    run(b);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadFaceUp, false);
    EXPECT_EQ(names(b), (std::vector<std::string>{"Alpha", "zeta", "beta.iso", "Gamma.iso", "notes.txt", "X.ISO"}));
    EXPECT_EQ(FileBrowser::icon_of(b.entries()[4]), ListIcon::File);
    EXPECT_EQ(b.message(), "");
}

// A name that is not UTF-8 is shown with a replacement character, while the
// path it stands for keeps the bytes the system gave, so it still opens.
TEST_F(FileBrowserTest, ANameThatIsNotUtf8IsShownLenientlyAndStillOpens) {
    // The byte E9 would open a longer UTF-8 sequence, but the letter i cannot continue it. The
    // name shown has EF BF BD in its place, the replacement character, while the path must stay
    // byte for byte the same or the folder could not be opened.
    const fs::path odd = tree_.path() / "Sp\xE9icher";
    fs::create_directory(odd);
    touch(odd / "game.iso");
    FileBrowser b(tree_.path());
    ASSERT_EQ(b.entries().size(), 1u);
    EXPECT_EQ(b.entries()[0].name, "Sp\xEF\xBF\xBDicher");
    EXPECT_EQ(b.entries()[0].path, odd);
    run(b);
    press(b, ImGuiKey_DownArrow);
    EXPECT_EQ(press(b, ImGuiKey_Enter), FileBrowser::Result::browsing);
    EXPECT_EQ(b.folder(), odd);
    ASSERT_EQ(b.entries().size(), 1u);
    EXPECT_EQ(b.entries()[0].path, odd / "game.iso");
}

TEST_F(FileBrowserTest, AFolderOfOtherFilesSaysSoWithTheCount) {
    const struct {
        int files;
        const char* text;
    } cases[] = {
        {0, "No folders or disc images here."},
        {1, "No folders or disc images here. 1 other file is hidden; only .iso images are listed."},
        {3, "No folders or disc images here. 3 other files are hidden; only .iso images are listed."},
    };
    // Covers none, one and several files, because the sentence changes with the number: nothing
    // about hidden files for 0, "file is" for 1, "files are" for 3.
    for (const auto& c : cases) {
        const fs::path folder = tree_.path() / std::to_string(c.files);
        fs::create_directory(folder);
        for (int i = 0; i < c.files; ++i) touch(folder / ("f" + std::to_string(i) + ".bin"));
        FileBrowser b(folder);
        EXPECT_EQ(b.message(), c.text);
    }
}

TEST_F(FileBrowserTest, BackspaceGoesUpToTheFolderLeftAndAtTheRootReturnsBack) {
    fs::create_directories(tree_.path() / "a" / "b");
    FileBrowser b(tree_.path() / "a" / "b");
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
    EXPECT_EQ(run(b), FileBrowser::Result::browsing);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
    EXPECT_EQ(b.folder(), tree_.path() / "a");
    // The row of the folder left has the focus: Enter goes back into it.
    run(b);
    // No arrow key comes first, so Enter shows which row has the focus after going up.
    press(b, ImGuiKey_Enter);
    EXPECT_EQ(b.folder(), tree_.path() / "a" / "b");

    // With no parent left, Backspace ends the browser instead. The caller's own back flag gives
    // the same result there.
    FileBrowser top("/");
    EXPECT_EQ(top.folder(), fs::path("/"));
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
    EXPECT_EQ(run(top), FileBrowser::Result::back);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
    EXPECT_EQ(run(top, true), FileBrowser::Result::back);
}

// An unreadable folder must look like an empty one. Its permissions are put back at the end,
// otherwise the temporary tree could not be removed by an ordinary user.
TEST_F(FileBrowserTest, AFolderWithoutPermissionListsAsEmptyWithoutAnError) {
    const fs::path locked = tree_.path() / "locked";
    fs::create_directory(locked);
    // Written while the folder still lets its owner in; with mode 0 the file could not be created.
    // The listing therefore has something to miss.
    touch(locked / "inside.iso");
    ::chmod(tree_.path().c_str(), 0755);
    ::chmod(locked.c_str(), 0);
    // Root reads every folder: the listing then runs as nobody in a child.
    const auto check = [&] {
        FileBrowser b(locked);
        return b.folder() == locked && b.entries().empty() && b.error().empty() &&
               b.message() == "No folders or disc images here.";
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
    } else {
        const pid_t child = fork();
        // The check runs only if the change of user worked. The child reports through its exit
        // status, 0 for success, and leaves by _exit so that it does not run the parent's clean-up
        // or the remaining tests.
        if (child == 0) _exit(setuid(65534) == 0 && check() ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::chmod(locked.c_str(), 0755);
}

// Follows the fallbacks down: a start folder that is gone leads to the home folder, and when there
// is no home either, to the root.
TEST_F(FileBrowserTest, AMissingStartOpensHomeAndAMissingHomeIsTheRoot) {
    ::setenv("USERPROFILE", tree_.path().c_str(), 1);
    FileBrowser b(tree_.path() / "gone");
    EXPECT_EQ(b.folder(), tree_.path());
    ASSERT_FALSE(b.places().empty());
    EXPECT_EQ(b.places()[0].label, "Home");
    ::unsetenv("USERPROFILE");
    // Read before the working folder is deleted, since it cannot be asked for afterwards; the last
    // line needs it to bring the process back for later tests.
    const fs::path here = fs::current_path();
    const fs::path doomed = tree_.path() / "doomed";
    fs::create_directory(doomed);
    fs::current_path(doomed);
    // From here the process stands in a folder that no longer exists, so the working folder cannot
    // serve as a home.
    fs::remove(doomed);
    EXPECT_EQ(FileBrowser::home(), fs::path("/"));
    FileBrowser rooted(fs::path{});
    EXPECT_EQ(rooted.folder(), fs::path("/"));
    fs::current_path(here);
}

TEST_F(FileBrowserTest, ChoosingAFolderUsesTheChooseRow) {
    fs::create_directory(tree_.path() / "sub");
    FileBrowser::Options options;
    // Without extensions the browser is choosing a folder, not a file, and the row with
    // choose_label stands for the folder that is open.
    options.extensions.clear();
    options.choose_label = "Import from this folder";
    FileBrowser b(tree_.path(), options);
    run(b);

    // Enter without an arrow key: the choose row has the focus from the start, and "sub" is not
    // entered.
    EXPECT_EQ(press(b, ImGuiKey_Enter), FileBrowser::Result::chosen);
    EXPECT_EQ(b.chosen(), tree_.path());
}

// Writes into the state shared with the dialog as its completion would, under the same mutex. An
// error leaves the browser open and takes over the message line; a result ends it with that path.
TEST_F(FileBrowserTest, ASystemDialogThatCannotOpenLeavesItsErrorInRed) {
    FileBrowser b(tree_.path());
    {
        // As the dialog's completion leaves it when the platform has no way to show one.
        std::lock_guard lock(b.system_dialog()->mutex);
        b.system_dialog()->error = "no portal";
    }
    EXPECT_EQ(run(b), FileBrowser::Result::browsing);
    EXPECT_EQ(b.error(), "The system file dialog could not be opened (no portal).");
    EXPECT_EQ(b.message(), b.error());
    {
        std::lock_guard lock(b.system_dialog()->mutex);
        // No such file was created: the dialog's answer is handed on as it is. The lock ends with
        // this block, before the frame that picks the answer up.
        b.system_dialog()->result = tree_.path() / "picked.iso";
    }
    EXPECT_EQ(run(b), FileBrowser::Result::chosen);
    EXPECT_EQ(b.chosen(), tree_.path() / "picked.iso");
}

TEST_F(FileBrowserTest, TheSystemDialogChipReportsAPlatformWithoutADialog) {
    ::setenv("USERPROFILE", tree_.path().c_str(), 1);
    // No portal, no helper program, no display: the dialog cannot be shown.
    ::setenv("PATH", tree_.path().c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    FileBrowser b(tree_.path());
    run(b);
    // The chips start at px(8) inside the window: Home, the filter, then the dialog.
    const float F = layer().font_size();
    const ImGuiStyle& style = ImGui::GetStyle();
    float x = style.WindowPadding.x + px(8);
    // Steps over the two chips in front. Each is its text plus 1.2 font sizes wide, with a gap of
    // px(8) after it.
    for (const char* label : {"Home", "Showing .iso only"}) x += 1.2f * F + ImGui::CalcTextSize(label).x + px(8);
    // Aims two font sizes into the third chip and at half its height: a font size of 20 gives a
    // chip 34 high, so 17 below the padding.
    const ImVec2 at{x + 2 * F, style.WindowPadding.y + std::round(1.7f * F) / 2};
    ImGuiIO& io = ImGui::GetIO();
    // Moving, pressing and releasing get a frame each, because ImGui has to see the pointer over
    // the chip before the press and the press before the release.
    io.AddMousePosEvent(at.x, at.y);
    run(b);
    io.AddMouseButtonEvent(0, true);
    run(b);
    io.AddMouseButtonEvent(0, false);
    run(b);
    // The failure may come some frames after the click, so this draws up to 200 frames, 10 ms
    // apart, and stops at the first error.
    for (int i = 0; i < 200 && b.error().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        run(b);
    }
    // The reason in the brackets depends on the system, so only the sentence around it is
    // compared.
    EXPECT_EQ(b.error().rfind("The system file dialog could not be opened (", 0), 0u) << b.error();
    EXPECT_EQ(b.error().back(), '.');
    EXPECT_EQ(b.folder(), tree_.path());
}

// Units step by 1000, not 1024. KB and MB are rounded to whole numbers, so 999499 is 999 KB, while
// GB keeps one decimal, so 1500000000 is 1.5 GB.
TEST(HumanSize, DecimalUnits) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 bytes"}, {999, "999 bytes"}, {1000, "1 KB"}, {999499, "999 KB"},
                 {1000000, "1 MB"}, {700000000, "700 MB"}, {1500000000, "1.5 GB"}};
    for (const auto& c : cases) EXPECT_EQ(human_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace zorvik::ui::testing
