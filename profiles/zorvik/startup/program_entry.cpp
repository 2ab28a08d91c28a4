#include "profiles/zorvik/startup/program_entry.h"

#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/executable_folders.h"
#include "platform/stop_signals.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/display_text.h"
#include "profiles/zorvik/install/restart.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/startup/command_line.h"
#include "profiles/zorvik/startup/game_files.h"
#include "profiles/zorvik/startup/setup_advice.h"
#include "runtime/env_switch.h"
#include "runtime/error.h"
#include "runtime/executable_image.h"
#include "runtime/nid_tables.h"
#include "runtime/runtime.h"
#include "runtime/sha256.h"
#include "runtime/stop_request.h"
#include "runtime/thread_identity.h"
#include "runtime/translated/generated_functions.h"
#include "runtime/translated/translated_unit.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t histogram_entries = 25;

int report_usage_error(const UsageError& error) {
    if (error.what()[0] == '\0') {
        std::cout << usage_text();
        std::cout.flush();
        return 0;
    }
    // The message quotes the argument as given.
    std::cerr << "Project Vosk: " << zorvik::printable(error.what()) << "\n" << usage_text();
    std::cerr.flush();
    return 2;
}

void require_executable(const fs::path& executable, const LaunchOptions& options) {
    std::error_code error;
    const fs::file_status status = fs::status(executable, error);
    if (error && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", executable, error);
    if (status.type() != fs::file_type::regular) {
        throw kestle::Error("Missing " + install::display_text(executable) + " (run " + setup_command(options) +
                            " <image.iso>)");
    }
}

// A game folder that is not there ends the run before the data folder is
// named, so the first line the user reads is about the folder they gave.
int check_game_folder(const LaunchOptions& options) {
    const fs::path folder = options.game_dir ? *options.game_dir : zorvik::environment_path("ZORVIK_GAME_DIR");
    if (!options.game_dir && folder.empty()) return -1;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    const bool missing = status.type() == fs::file_type::not_found;
    // Anything else the look-up meets is reported by the game file search.
    if (fs::is_directory(status) || (!missing && error)) return -1;
    std::cerr << "Project Vosk: the game folder " << install::display_text(folder)
              << (options.game_dir ? "" : " (ZORVIK_GAME_DIR)") << (missing ? " does not exist" : " is not a folder")
              << "\n";
    std::cerr.flush();
    return 1;
}

void print_banner(const GameFiles& files, const std::string& digest, bool reference_digest,
                  const kestle::Elf32Image& image, const kestle::Runtime& runtime, std::uint64_t translated) {
    std::cout << "Project Vosk PSP bootstrap\n"
              << "Executable: " << install::display_text(files.executable) << "\n"
              << "SHA-256:    " << digest << (reference_digest ? "" : " (no reference digest in this build)") << "\n"
              << "Disc image: " << (files.disc_image.empty() ? "<none>" : install::display_text(files.disc_image))
              << "\n"
              << "Entry:      " << kestle::hex32(image.runtime_entry(load_base)) << "\n"
              << "Functions:  " << runtime.function_count() << "\n";
    if (translated != 0) {
        std::cout << "Code:       translated (" << translated << " functions)\n";
    } else {
        std::cout << "Code:       interpreted\n";
    }
    std::cout.flush();
}

// Steps after the console is prepared; every object of the run lives on this
// frame, so all of it is gone before the caller reports an escaped error.
int start_and_run(int argc, char** argv, const StartupServices& services) {
    // Compared before any conversion: the server mode never reads the rest.
    if (argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "--adhoc-server") == 0) {
        return services.run_adhoc_server(argc, argv);
    }

    LaunchOptions options;
    try {
        options = parse_arguments(zorvik::utf8_arguments(argc, argv));
    } catch (const UsageError& error) {
        return report_usage_error(error);
    }

    options.program = argc > 0 && argv[0] != nullptr ? argv[0] : "";

    if (const int code = check_game_folder(options); code >= 0) return code;
    services.prepare_setup_screens();
    if (const int code = choose_data_folder(options); code >= 0) return code;
    if (options.install_image) return install_from_image(options);

    const std::optional<GameFiles> files = find_game_files(options);
    if (!files) return 1;
    const zorvik::ProfilePaths paths{files->disc_image, files->memory_stick};

    require_executable(files->executable, options);
    const std::string digest = kestle::sha256_file(files->executable);
    // Without a reference there is nothing to call unsupported; the banner
    // says so instead.
    const bool reference_digest = !services.expected_executable_digest.empty();
    if (reference_digest && !supported_digest(digest, services.expected_executable_digest)) {
        std::cerr << "warning: unsupported executable hash " << digest << "\n";
    }

    const kestle::Elf32Image image = kestle::Elf32Image::from_file(files->executable);
    if (image.required_ram_size(load_base) > guest_ram_size) {
        throw kestle::Error("Executable exceeds ZORVIK 32 MiB guest RAM");
    }

    kestle::Runtime runtime(guest_ram_size);
    for (const kestle::NidRecord& record : kestle::game_import_nids()) {
        runtime.nids().add(record.module, record.nid, record.name);
    }
    image.load_and_relocate(runtime.memory(), load_base);
    const std::uint64_t translated = kestle::register_generated_functions(runtime);
    services.install_profile(runtime, image, paths);

    const settings::Settings& settings = settings::current();
    services.cloud_configure(paths.memory_stick, install::user_data_directory(),
                             settings.cloud_auto ? settings.cloud_file : std::string());
    if (!services.run_cloud_startup()) return 0;

    services.prepare_motion_map(runtime, runtime.function_at(kestle::main_module_unit_base(motion_unit)));
    services.prepare_call_trace(runtime);
    services.prepare_always_map(runtime);
    services.prepare_game_camera(runtime);
    services.prepare_game_aspect(runtime);

    print_banner(*files, digest, reference_digest, image, runtime, translated);
    if (runtime.function_count() == 0) {
        std::cout << "No generated functions are linked. Configure the build with "
                     "-DVOSK_GAME_EXECUTABLE=<path of EBOOT.ELF> and rebuild.\n";
        std::cout.flush();
        return 3;
    }

    const std::uint64_t limit = dispatch_limit(vosk::platform::environment_variable("KESTLE_MAX_DISPATCHES"));
    runtime.run(image.runtime_entry(load_base), limit);
    // Whatever ended the loop after a signal (the menu closing, the idle wait
    // giving up), the signal is the reason.
    runtime.stop_if_signalled();

    services.cloud_finish();
    std::cout << "Runtime stopped: " << runtime.stop_reason() << "\n";
    std::cout.flush();
    services.adhoc_shutdown();
    services.save_settings();
    // Before a restart replaces the process.
    settings::finish_saving();

    // Stopped by a signal: the shell's code for it, and no restart.
    if (const int signal = kestle::requested_stop_signal(); signal != 0) {
        std::cout << zorvik::kernel().describe_threads() << "\n";
        std::cout.flush();
        return 128 + signal;
    }
    if (install::setup_requested_on_exit()) return install::restart_for_setup(argc > 0 ? argv[0] : nullptr);
    if (install::restart_requested_on_exit()) return install::restart(argv);

    std::cout << zorvik::kernel().describe_threads() << "\n";
    std::cout.flush();
    runtime.report_hle_histogram(histogram_entries);
    // The game's own exit, closing the window and quitting from the menu are
    // normal ends; a stop with any other reason is not.
    return runtime.ended_normally() || runtime.stop_reason().empty() ? 0 : 4;
}

int exit_after_stop_signal(int code) {
    const int signal = kestle::requested_stop_signal();
    // The run reported its own stop ("Runtime stopped: stopped by signal N").
    if (signal == 0 || code == 128 + signal) return code;
    // Stopped before or outside the game (setup, a question, the cloud check).
    std::cout << "Project Vosk: " << kestle::stop_by_signal_reason(signal) << "\n";
    std::cout.flush();
    return 128 + signal;
}

// A failing shut-down step must not hide the error being reported.
void shut_down_quietly(const std::function<void()>& step) {
    try {
        if (step) step();
    } catch (...) {
    }
}

}  // namespace

void prepare_console_log() {
    if (vosk::platform::standard_output_usable()) return;
    // With no known folder of its own the program writes nowhere rather than
    // into whatever folder it was started from.
    const fs::path folder = zorvik::executable_directory();
    if (folder.empty()) return;
    vosk::platform::redirect_standard_output(folder / "log.txt");
}

std::uint64_t dispatch_limit(const std::optional<std::string>& text) {
    if (!text || text->empty()) return default_dispatch_limit;
    const std::optional<std::uint64_t> value = kestle::parse_unsigned(*text);
    if (!value || *value == 0) throw kestle::Error("Invalid KESTLE_MAX_DISPATCHES value: " + *text);
    return *value;
}

bool supported_digest(std::string_view digest, std::string_view expected) {
    return expected.size() == 64 && digest == expected;
}

int program_entry(int argc, char** argv, const StartupServices& services) {
    // Before anything starts SDL, which would take these signals for itself.
    vosk::platform::handle_stop_signals(kestle::request_stop_by_signal);
    prepare_console_log();
    zorvik::use_utf8_console();
    std::string failure;
    try {
        const int code = start_and_run(argc, argv, services);
        // However the run ended (setup, a question, the game), a change
        // still waiting reaches settings.ini before the process ends.
        settings::finish_saving();
        return exit_after_stop_signal(code);
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    shut_down_quietly(services.adhoc_shutdown);
    shut_down_quietly(services.cloud_pause_session);
    shut_down_quietly(services.cloud_finish);
    shut_down_quietly(settings::finish_saving);
    std::cerr << "Project Vosk error: " << zorvik::printable(failure) << "\n";
    std::cerr.flush();
    return 1;
}

}  // namespace zorvik::startup
