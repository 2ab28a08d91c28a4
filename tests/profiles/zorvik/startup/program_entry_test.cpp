// The entry point run in this process with stand-ins for the system
// software: the order of the start-up, the banner, the run and its stop, the
// exit codes and the shut-down after an error.

#include "profiles/zorvik/startup/program_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "profiles/zorvik/startup/startup_services.h"
#include "runtime/error.h"
#include "runtime/sha256.h"
#include "runtime/translated/import_stubs.h"
#include "tests/profiles/zorvik/install/temp_folder.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::read_file;
using install::testing::TempFolder;
using install::testing::write_file;

constexpr kestle::u32 exit_game_stub = 0x0890B958;

// Stand-ins that record what the entry point asked of them.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<ProfilePaths> profiles;
    // The placeholder tells "cloud_configure was never called" apart from "called with an empty
    // file name", which several tests expect.
    std::string cloud_file = "<not configured>";
    // The answer run_cloud_startup gives; false makes the entry point return before the banner.
    bool play = true;

    // Starts from the linked services and replaces members one by one, so a member not assigned
    // here keeps its linked behaviour. The lambdas capture this, so the Recorder must not be
    // moved, copied from or destroyed while the services are in use.
    StartupServices services(const std::function<void(kestle::Runtime&)>& profile = {}) {
        StartupServices s = linked_services();
        // The profile is captured by value because the parameter may refer to a temporary that is
        // gone when the lambda runs. The call is recorded before the profile runs, so a profile
        // that throws still leaves "install_profile" in the list.
        s.install_profile = [this, profile](kestle::Runtime& runtime, const kestle::Elf32Image&,
                                            const ProfilePaths& paths) {
            calls.push_back("install_profile");
            profiles.push_back(paths);
            if (profile) profile(runtime);
        };
        s.cloud_configure = [this](const fs::path&, const fs::path&, const std::string& file) {
            calls.push_back("cloud_configure");
            cloud_file = file;
        };
        s.run_cloud_startup = [this] {
            calls.push_back("run_cloud_startup");
            return play;
        };
        s.cloud_finish = [this] { calls.push_back("cloud_finish"); };
        s.cloud_pause_session = [this] { calls.push_back("cloud_pause_session"); };
        s.adhoc_shutdown = [this] { calls.push_back("adhoc_shutdown"); };
        s.save_settings = [this] { calls.push_back("save_settings"); };
        s.prepare_motion_map = [this](kestle::Runtime&, kestle::RecompiledFunction) {
            calls.push_back("prepare_motion_map");
        };
        s.prepare_call_trace = [this](kestle::Runtime&) { calls.push_back("prepare_call_trace"); };
        s.prepare_always_map = [this](kestle::Runtime&) { calls.push_back("prepare_always_map"); };
        s.prepare_game_camera = [this](kestle::Runtime&) { calls.push_back("prepare_game_camera"); };
        s.prepare_game_aspect = [this](kestle::Runtime&) { calls.push_back("prepare_game_aspect"); };
        return s;
    }
};

// The game's exit call, as the system software would bind it: it ends the
// run, as the game's own end or as a stop.
void bind_exit(kestle::Runtime& runtime, std::string reason, bool normal = false) {
    // The stub is found by address and then bound by its module and NID. If no stub has the
    // address, nothing is bound and the game's exit call has no handler from here.
    for (const kestle::ImportStub& stub : kestle::import_stubs()) {
        if (stub.address != exit_game_stub) continue;
        runtime.register_hle(std::string(stub.module), stub.nid,
                             [reason, normal](kestle::Runtime& r, kestle::AllegrexContext&) {
                                 if (normal) {
                                     // A normal end gives exit code 0 even with a reason; a stop
                                     // gives 0 only when the reason is empty, and 4 otherwise.
                                     r.end_normally(reason);
                                 } else {
                                     r.stop(reason);
                                 }
                             });
    }
}

// What one run left behind; the initial -1 is a value no test expects, so it can't pass for a real
// exit code.
struct Output {
    int exit_code = -1;
    std::string out;
    std::string err;
};

class ProgramEntry : public ::testing::Test {
protected:
    // Clears variables that would redirect the folders or limit the run, whether they come from
    // the caller's environment or from an earlier test in this process, such as the dispatch limit
    // tests. A test that needs one sets it after this.
    void SetUp() override {
        for (const char* name : {"KESTLE_MAX_DISPATCHES", "ZORVIK_GAME_DIR", "ZORVIK_DATA_DIR", "ZORVIK_PORTABLE"}) {
            ::unsetenv(name);
        }
        fs::create_directories(game);
        fs::create_directories(data);
    }

    void use_executable(const char* fixture, bool with_disc = true) {
        fs::copy_file(fixture, game / "EBOOT.ELF", fs::copy_options::overwrite_existing);
        if (with_disc) write_file(game / "disc.iso", "");
    }

    // The argv pointers refer into the strings of the arguments vector, so that vector must stay
    // unchanged until program_entry returns. The closing null pointer is not counted: argc is 4
    // here.
    Output run(const StartupServices& services) {
        std::vector<std::string> arguments = {"Vosk", game.string(), "--data-dir", data.string()};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        Output output;
        output.exit_code = program_entry(static_cast<int>(arguments.size()), argv.data(), services);
        output.out = ::testing::internal::GetCapturedStdout();
        output.err = ::testing::internal::GetCapturedStderr();
        return output;
    }

    // The tests' program links no translated units: its code is interpreted.
    std::string banner(const char* fixture, const std::string& disc, const std::string& entry,
                       std::uint64_t functions, bool reference_digest = true) const {
        // The digest is computed from the fixture, not from the copy in the game folder, so a
        // match also shows that the copy is what was hashed.
        return "Project Vosk PSP bootstrap\nExecutable: " + (game / "EBOOT.ELF").string() +
               "\nSHA-256:    " + kestle::sha256_file(fixture) +
               (reference_digest ? "" : " (no reference digest in this build)") + "\nDisc image: " + disc +
               "\nEntry:      " + entry + "\nFunctions:  " + std::to_string(functions) + "\nCode:       interpreted\n";
    }

    // Must stay above game and data: members are initialised in declaration order, and both of
    // those call work.path().
    TempFolder work;
    fs::path game = work.path() / "game";
    fs::path data = work.path() / "data";
};

TEST_F(ProgramEntry, RunsTheGameToItsExitCall) {
    use_executable(FIXTURE_EXIT_GAME_ELF);
    Recorder recorder;
    StartupServices services = recorder.services([](kestle::Runtime& runtime) { bind_exit(runtime, ""); });
    // Giving the fixture's own digest as the reference is what keeps the hash warning out of this
    // run.
    services.expected_executable_digest = kestle::sha256_file(FIXTURE_EXIT_GAME_ELF);
    const Output output = run(services);

    EXPECT_EQ(output.exit_code, 0) << output.err;
    EXPECT_EQ(output.err.find("warning"), std::string::npos) << output.err;  // the digest matched
    // Compared as a whole, so an extra line anywhere on standard output fails. The function count
    // equals the number of import stubs because nothing else is registered, and no thread is
    // listed after the closing header.
    EXPECT_EQ(output.out, "[data] " + data.string() + " (--data-dir)\n" +
                              banner(FIXTURE_EXIT_GAME_ELF, (game / "disc.iso").string(), "0x08804000",
                                     kestle::kImportStubCount) +
                              "Runtime stopped: \nthreads (virtual time 0 ms, vblanks 0):\n");
    // The full order of a successful run: profile, cloud check, preparations, then shut-down.
    // Unlike the error path, it ends with save_settings and never calls cloud_pause_session.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"install_profile", "cloud_configure", "run_cloud_startup",
                                        "prepare_motion_map", "prepare_call_trace", "prepare_always_map",
                                        "prepare_game_camera", "prepare_game_aspect", "cloud_finish", "adhoc_shutdown", "save_settings"}));
    ASSERT_EQ(recorder.profiles.size(), 1u);
    EXPECT_EQ(recorder.profiles[0].disc_image, game / "disc.iso");
    EXPECT_EQ(recorder.profiles[0].memory_stick, game / "ms0");
    // Empty rather than the placeholder: cloud_configure is called even when there is no settings
    // file to name a cloud file.
    EXPECT_EQ(recorder.cloud_file, "");
}

TEST_F(ProgramEntry, TheGamesOwnExitIsANormalEnd) {
    struct Case {
        const char* reason;
        bool normal;
        int exit_code;
    };
    // The first case has a reason but ends normally, so it exits with 0; the second is a plain
    // stop with no reason, also 0; the third is a stop with a reason, so 4.
    const Case cases[] = {
        {"guest called sceKernelExitGame", true, 0},
        {"", false, 0},
        {"Missing HLE import LoadExecForUser::sceKernelExitGame", false, 4},
    };
    for (const Case& c : cases) {
        use_executable(FIXTURE_EXIT_GAME_ELF);
        Recorder recorder;
        const std::string reason = c.reason;
        const bool normal = c.normal;
        const Output output =
            run(recorder.services([reason, normal](kestle::Runtime& runtime) { bind_exit(runtime, reason, normal); }));
        EXPECT_EQ(output.exit_code, c.exit_code) << c.reason;
        EXPECT_NE(output.out.find("Runtime stopped: " + reason + "\nthreads "), std::string::npos) << output.out;
    }
}

TEST_F(ProgramEntry, WithoutAReferenceDigestTheBannerSaysSoInsteadOfWarning) {
    use_executable(FIXTURE_EXIT_GAME_ELF);
    Recorder recorder;
    StartupServices services = recorder.services([](kestle::Runtime& runtime) { bind_exit(runtime, ""); });
    // Emptied explicitly so that the result does not depend on what the linked services carry.
    services.expected_executable_digest.clear();
    const Output output = run(services);
    EXPECT_EQ(output.exit_code, 0) << output.err;
    EXPECT_EQ(output.err.find("unsupported executable hash"), std::string::npos) << output.err;
    EXPECT_NE(output.out.find(banner(FIXTURE_EXIT_GAME_ELF, (game / "disc.iso").string(), "0x08804000",
                                     kestle::kImportStubCount, false)),
              std::string::npos)
        << output.out;
}

TEST_F(ProgramEntry, AStopWithAReasonExitsWithFourAndAnUnknownDigestOnlyWarns) {
    use_executable(FIXTURE_EXIT_GAME_ELF, false);
    Recorder recorder;
    StartupServices services = recorder.services([](kestle::Runtime& runtime) { bind_exit(runtime, "game exited"); });
    // Has the full 64 characters, so the warning comes from the mismatch and not from a wrong
    // length.
    services.expected_executable_digest = std::string(64, 'a');
    const Output output = run(services);
    EXPECT_EQ(output.exit_code, 4);
    // The order matters: the missing disc image is reported before the unknown hash. Only the
    // start is compared, since other messages may follow.
    EXPECT_TRUE(output.err.starts_with("warning: " + (game / "disc.iso").string() +
                                       " not found; disc0: is unavailable\n" + "warning: unsupported executable hash " +
                                       kestle::sha256_file(FIXTURE_EXIT_GAME_ELF) + "\n"))
        << output.err;
    EXPECT_NE(output.out.find("Disc image: <none>\n"), std::string::npos);
    EXPECT_NE(output.out.find("Runtime stopped: game exited\nthreads "), std::string::npos) << output.out;
    ASSERT_EQ(recorder.profiles.size(), 1u);
    // A missing image reaches the profile as an empty path, not as the path where it was looked
    // for.
    EXPECT_TRUE(recorder.profiles[0].disc_image.empty());
}

TEST_F(ProgramEntry, TheDispatchLimitStopsTheRun) {
    use_executable(FIXTURE_GAME_ELF);  // spins for ever
    ::setenv("KESTLE_MAX_DISPATCHES", "0x10", 1);
    Recorder recorder;
    const Output output = run(recorder.services());
    EXPECT_EQ(output.exit_code, 4);
    // Only the first digits of the address are checked, so the test does not depend on which
    // instruction of the loop the limit of 16 dispatches falls on.
    EXPECT_NE(output.out.find("Runtime stopped: Dispatch limit reached at 0x0880"), std::string::npos) << output.out;
}

TEST_F(ProgramEntry, AnInvalidDispatchLimitIsAnErrorAfterTheBanner) {
    use_executable(FIXTURE_GAME_ELF);
    ::setenv("KESTLE_MAX_DISPATCHES", "12x", 1);
    Recorder recorder;
    const Output output = run(recorder.services());
    EXPECT_EQ(output.exit_code, 1);
    // The banner is present although the value is bad, which pins the order: the limit is parsed
    // after the banner and before the run.
    EXPECT_NE(output.out.find("Functions:  "), std::string::npos);
    EXPECT_EQ(output.out.find("Runtime stopped"), std::string::npos);
    EXPECT_TRUE(output.err.ends_with("Project Vosk error: Invalid KESTLE_MAX_DISPATCHES value: 12x\n")) << output.err;
    // The run never started; the error path still shuts the services down.
    EXPECT_EQ(std::vector<std::string>(recorder.calls.end() - 3, recorder.calls.end()),
              (std::vector<std::string>{"adhoc_shutdown", "cloud_pause_session", "cloud_finish"}));
}

TEST_F(ProgramEntry, DispatchLimitValues) {
    // Unset and empty both mean the default.
    EXPECT_EQ(dispatch_limit(std::nullopt), 4000000000u);
    EXPECT_EQ(dispatch_limit(std::string()), 4000000000u);
    EXPECT_EQ(dispatch_limit(std::string("0x10")), 16u);
    // A leading 0 means octal, so "010" is 8, and "08" is refused below because 8 is no octal
    // digit.
    EXPECT_EQ(dispatch_limit(std::string("010")), 8u);
    EXPECT_EQ(dispatch_limit(std::string("18446744073709551615")), ~std::uint64_t{0});
    // Zero is refused as a limit, and "18446744073709551616" is one above the largest 64-bit value
    // accepted above. The standard strtoull would take "-1" and " 5", so the parser has to reject
    // a sign or leading space itself.
    for (const char* bad : {"0", "12x", "x", "0x", "-1", " 5", "08", "18446744073709551616"}) {
        try {
            dispatch_limit(std::string(bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const kestle::Error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Invalid KESTLE_MAX_DISPATCHES value: ") + bad);
        }
    }
}

TEST_F(ProgramEntry, DigestComparison) {
    const std::string digest = kestle::sha256_file(FIXTURE_GAME_ELF);
    EXPECT_TRUE(supported_digest(digest, digest));
    // An empty reference matches nothing, not even an empty digest, and the next pair is refused
    // although equal because 63 characters are not a whole SHA-256.
    EXPECT_FALSE(supported_digest(digest, ""));
    EXPECT_FALSE(supported_digest("", ""));
    EXPECT_FALSE(supported_digest(digest.substr(0, 63), digest.substr(0, 63)));
    std::string other = digest;
    // Changes one digit to another valid hex digit: an 'a' becomes 'b' and anything else becomes
    // 'a', so the two strings differ whatever the fixture's digest is.
    other[10] = other[10] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(supported_digest(digest, other));
}

TEST_F(ProgramEntry, DecliningTheCloudCheckEndsBeforeTheBanner) {
    use_executable(FIXTURE_EXIT_GAME_ELF);
    // Written before the run because the settings are read at start-up; the file name coming back
    // through cloud_configure shows they were loaded before the cloud check.
    write_file(data / "settings.ini", "saves.cloud_auto=true\nsaves.cloud_file=/shared/vosk.cloud\n");
    Recorder recorder;
    recorder.play = false;
    const Output output = run(recorder.services());
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.out, "[data] " + data.string() + " (--data-dir)\n");
    EXPECT_EQ(recorder.cloud_file, "/shared/vosk.cloud");
    // Being the last call means that no shut-down service runs after a declined check,
    // cloud_finish included.
    EXPECT_EQ(recorder.calls.back(), "run_cloud_startup");
}

// Something other than a file where settings.ini should be: named in one
// line, the run goes on with the defaults, and it is still there after.
TEST_F(ProgramEntry, ASettingsFileThatIsAFifoIsNamedAndLeftAsItIs) {
    use_executable(FIXTURE_EXIT_GAME_ELF);
    fs::create_directories(data);
    const fs::path ini = data / "settings.ini";
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // Without the FIFO the checks below would prove nothing, hence the assertion.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    Recorder recorder;
    ::alarm(60);  // a blocking open fails the test instead of holding the run
    const Output output =
        run(recorder.services([](kestle::Runtime& runtime) { bind_exit(runtime, ""); }));
    ::alarm(0);
    EXPECT_EQ(output.exit_code, 0) << output.err;
    EXPECT_NE(output.err.find("[settings] cannot read settings.ini: Cannot read " + ini.string() +
                              ": it is a FIFO, not a regular file; it is left as it is\n"),
              std::string::npos)
        << output.err;
    EXPECT_EQ(recorder.cloud_file, "");
    // symlink_status looks at the entry itself without opening it, so this check can't block
    // either.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(ini)));
}

TEST_F(ProgramEntry, NoTranslatedFunctionsExitsWithThree) {
    use_executable(FIXTURE_EXIT_GAME_ELF);
    Recorder recorder;
    // Removing the whole address range inside install_profile also drops the import stubs
    // registered before it, so the banner, printed later, counts 0 functions.
    const Output output =
        run(recorder.services([](kestle::Runtime& runtime) { runtime.unregister_functions(0, 0xFFFFFFFF); }));
    EXPECT_EQ(output.exit_code, 3);
    // The final false expects the "no reference digest" note, so this comparison relies on the
    // linked services carrying no digest.
    EXPECT_TRUE(output.out.ends_with(banner(FIXTURE_EXIT_GAME_ELF, (game / "disc.iso").string(), "0x08804000", 0,
                                            false) +
                                     "No generated functions are linked. Configure the build with "
                                     "-DVOSK_GAME_EXECUTABLE=<path of EBOOT.ELF> and rebuild.\n"))
        << output.out;
}

TEST_F(ProgramEntry, AnErrorFromTheSystemSoftwareIsReportedAfterShutDown) {
    use_executable(FIXTURE_EXIT_GAME_ELF);
    Recorder recorder;
    const Output output =
        run(recorder.services([](kestle::Runtime&) { throw kestle::Error("Cannot open disc image: x"); }));
    EXPECT_EQ(output.exit_code, 1);
    EXPECT_TRUE(output.err.ends_with("Project Vosk error: Cannot open disc image: x\n"));
    // The throw comes before cloud_configure, yet the cloud services are still paused and
    // finished. save_settings is absent: the error path does not write the settings.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"install_profile", "adhoc_shutdown", "cloud_pause_session",
                                                        "cloud_finish"}));
    EXPECT_EQ(output.out.find("Project Vosk PSP bootstrap"), std::string::npos);
}

TEST_F(ProgramEntry, AnExecutableWithoutModuleInformationIsRefused) {
    use_executable(FIXTURE_EXIT_GAME_ELF);
    const Output output = run(linked_services());
    EXPECT_EQ(output.exit_code, 1);
    EXPECT_TRUE(output.err.ends_with("Project Vosk error: PSP module info not found in executable\n")) << output.err;
}

}  // namespace
}  // namespace zorvik::startup
