// Hosting and joining end to end: two programs in one network namespace of
// the test's own, each running a small game that joins the first hall as
// soon as a session is set up. One hosts from the Network tab, the other
// joins by the address typed into it; both network panels then name the
// other player, and a chat line typed over one game shows in the other's
// chat window. Input goes in through each program's live input file; what
// the panels show is read from their trace lines.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/support/network_namespace.h"

extern char** environ;

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::TempFolder;
using install::testing::write_file;

// One running program with its output in a file and a live input file.
class Player {
public:
    Player(const fs::path& folder, const std::string& nickname) : folder_(folder) {
        const fs::path game = folder / "game";
        fs::create_directories(game);
        fs::create_directories(folder / "data");
        fs::copy_file(FIXTURE_ADHOC_GAME_ELF, game / "EBOOT.ELF");
        fs::copy_file(FIXTURE_SYNTHETIC_ISO, game / "disc.iso");
        // The menu opens on the Network tab.
        write_file(folder / "data" / "settings.ini", "ui.menu_tab=network\n");
        write_file(live(), "");
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const std::string name = text.substr(0, text.find('='));
            if (name.rfind("ZORVIK_", 0) != 0 && name != "WAYLAND_DISPLAY" && name != "HOME" &&
                name != "SDL_AUDIO_DRIVER") {
                environment.push_back(text);
            }
        }
        for (const std::string& variable :
             {"HOME=" + (folder / "home").string(), std::string("VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"),
              std::string("ZORVIK_INTERNAL_SCALE=1"), std::string("SDL_AUDIO_DRIVER=dummy"),
              std::string("ZORVIK_ADHOC_OVERLAY=1"),
              std::string("ZORVIK_TRACE_NETWORK_OVERLAY=1"), "ZORVIK_ADHOC_NICKNAME=" + nickname,
              "ZORVIK_INPUT_LIVE=" + live().string()}) {
            environment.push_back(variable);
        }
        const std::vector<std::string> argv = {VOSK_PROGRAM, game.string(), "--data-dir", (folder / "data").string()};
        const std::string output = (folder / "output.txt").string();
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
    }
    ~Player() { stop(); }

    fs::path live() const { return folder_ / "live.txt"; }
    std::string output() const {
        std::ifstream in(folder_ / "output.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits until the output holds `text` (60 s at most).
    bool wait_for(const std::string& text) const {
        return vosk::testing::eventually([&] { return output().find(text) != std::string::npos; },
                                         std::chrono::milliseconds(60000));
    }
    // Steps for the script, each "frames from now:kind argument".
    void steps(std::initializer_list<const char*> lines) const {
        std::ofstream out(live(), std::ios::app);
        for (const char* line : lines) out << line << '\n';
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
};

// Fails the child's body with the output of both programs.
int fail(const char* what, const Player& a, const Player& b) {
    std::fprintf(stderr, "%s\n--- host ---\n%s\n--- guest ---\n%s\n", what, a.output().c_str(), b.output().c_str());
    return 1;
}

TEST(NetworkSession, OneHostsFromTheMenuTheOtherJoinsByATypedAddressAndTheyChat) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    TempFolder work;
    const fs::path root = work.path();
    const int result = vosk::testing::run_in_network_namespace([&]() -> int {
        Player host(root / "host", "Host");
        Player guest(root / "guest", "Guest");
        if (!host.wait_for("adhoc game: started") || !guest.wait_for("adhoc game: started")) {
            return fail("the games did not start", host, guest);
        }
        // Host: the first row of the Network tab hosts a session.
        host.steps({"0:key Escape"});
        if (!host.wait_for("[menu] opened")) return fail("the host's menu did not open", host, guest);
        host.steps({"10:key Return", "20:key Escape"});
        if (!host.wait_for("[adhoc] hosting a session")) return fail("hosting did not start", host, guest);
        if (!host.wait_for("adhoc game: joined the hall")) return fail("the host did not join", host, guest);
        // Guest: past the hosting row and the rows heard on the network to
        // the address, which takes the typed text on Enter.
        guest.steps({"0:key Escape"});
        if (!guest.wait_for("[menu] opened")) return fail("the guest's menu did not open", host, guest);
        guest.steps({"10:key Down", "20:key Down", "30:key Return", "40:text 127.0.0.1", "50:key Return",
                     "60:key Escape"});
        if (!guest.wait_for("[adhoc] joining the session at 127.0.0.1")) return fail("no join", host, guest);
        if (!guest.wait_for("adhoc game: joined the hall")) return fail("the guest did not join", host, guest);
        // Each panel names the other player among the group's peers.
        if (!host.wait_for("Group: VXRAQ000, 2 players |   Guest  ")) return fail("host panel", host, guest);
        if (!guest.wait_for("Group: VXRAQ000, 2 players |   Host  ")) return fail("guest panel", host, guest);
        // A line typed over the host's game.
        host.steps({"0:key PageDown", "10:text hello from the host", "20:key Return"});
        if (!host.wait_for("[adhoc-overlay] chat: Host: hello from the host")) return fail("host chat", host, guest);
        if (!guest.wait_for("[adhoc-overlay] chat: Host: hello from the host")) return fail("guest chat", host, guest);
        host.stop();
        guest.stop();
        // Lavapipe's validation layer found nothing in either window.
        if (host.output().find("Validation") != std::string::npos ||
            guest.output().find("Validation") != std::string::npos) {
            return fail("a validation message", host, guest);
        }
        return 0;
    });
    if (result == 99) GTEST_SKIP() << "network namespaces cannot be made here";
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace zorvik::startup
