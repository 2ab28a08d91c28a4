/*
 * Turns the argument list into LaunchOptions in one pass from left to right, then checks the
 * combinations once all switches are known. Mistakes and the help request leave as exceptions, so
 * a returned record has passed every check here. A bare argument is the game folder or, once
 * --install has been seen, the disc image, so the position of --install matters.
 */
#include "profiles/zorvik/startup/command_line.h"

#include <cstddef>
#include <string>
#include <system_error>

#include "platform/text_helpers.h"

namespace zorvik::startup {
namespace {

// A path argument that is not UTF-8 stays the system error it is, but says
// which argument it was.
std::filesystem::path path_argument(const std::string& text, const char* what) {
    try {
        return zorvik::path_from_utf8(text);
    } catch (const std::system_error& error) {
        // This is not a UsageError, so it passes the entry point's usage handler and ends the run
        // with code 1 and no usage text.
        throw std::system_error(error.code(), std::string(what) + " is not valid UTF-8");
    }
}

}  // namespace

LaunchOptions parse_arguments(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Thrown on sight, so arguments after it are not looked at, but an earlier mistake wins:
        // "--bogus --help" reports --bogus.
        if (argument == "--help" || argument == "-h") throw UsageError("");
        if (argument == "--install") {
            options.run_setup = true;
        } else if (argument == "--in-place") {
            options.in_place = true;
        } else if (argument == "--portable") {
            options.portable = true;
        } else if (argument == "--copy-user-data") {
            options.copy_user_data = true;
        } else if (argument == "--data-dir") {
            // The folder is taken as given, even "-x": folder names may start
            // with a dash.
            if (i + 1 >= arguments.size()) throw UsageError("--data-dir needs a directory");
            // The increment consumes the folder so that the loop does not read it again as an
            // argument. When the option is repeated, the last folder counts.
            options.data_dir = path_argument(arguments[++i], "the folder after --data-dir");
        } else if (!argument.empty() && argument.front() == '-') {
            // A lone "-" ends up here too, while an empty argument goes on to be taken as a path.
            throw UsageError("unknown option " + argument);
        } else if (options.run_setup) {
            // "--install a.iso" stores the image here, while "a.iso --install" has already stored
            // a.iso as game_dir and is refused after the loop.
            if (options.install_image) throw UsageError("unexpected argument " + argument);
            options.install_image = path_argument(argument, "the image after --install");
        } else {
            if (options.game_dir) throw UsageError("unexpected argument " + argument);
            options.game_dir = path_argument(argument, "the game_dir argument");
        }
    }

    // Checked after the loop so that the switches may come in either order: "--in-place --install
    // a.iso" passes, "--install --in-place" without an image does not.
    if (options.in_place && !options.install_image) throw UsageError("--in-place needs --install image.iso");
    if (options.run_setup && options.game_dir) throw UsageError("--install does not take a game_dir");
    if (options.portable && options.data_dir) throw UsageError("--portable and --data-dir choose the same thing");
    // Only the two switches count; a folder named in ZORVIK_DATA_DIR does not satisfy this check.
    if (options.copy_user_data && !options.portable && !options.data_dir) {
        throw UsageError("--copy-user-data needs --portable or --data-dir");
    }
    return options;
}

std::string_view usage_text() {
    // The adjacent literals join into one string of static lifetime, so the returned view stays
    // valid; each piece must bring its own line end.
    return "usage: Vosk [game_dir]\n"
           "       Vosk --install [image.iso [--in-place]]\n"
           "       Vosk --adhoc-server [port]\n"
           "  game_dir        play from a directory holding EBOOT.ELF, disc.iso and ms0/\n"
           "  --data-dir dir  keep settings, saves and the prepared game in dir\n"
           "  --portable      keep them in data/ next to Project Vosk (as portable.txt does)\n"
           "  --copy-user-data copy the data of the installed Project Vosk into the data\n"
           "                  folder of this run (with --portable or --data-dir), then exit\n"
           "  --install       run the setup again on screen, then play\n"
           "  --install image set up from image.iso without the setup screens, then exit\n"
           "  --in-place      use the image where it is instead of copying it\n"
           "  --adhoc-server  run only the ad hoc server that Network > Host a session\n"
           "                  starts, on TCP port (default 27312) and the next one up,\n"
           "                  announced on the local network, until Ctrl+C\n"
           "keys: Esc (gamepad: L3+R3) the menu, F3 performance overlay, F12 screenshot,\n"
           "  F7 hide the HUD, ` fast forward; the menu's Controls page rebinds the controls\n"
           "exit codes: 0 the game ended (its own exit, the window closed, Quit game in\n"
           "  the menu), 1 an error, or setup was closed or declined, 2 a wrong command\n"
           "  line, 3 no code linked, 4 a stop the user did not ask for, 128 + N stopped\n"
           "  by signal N (130 Ctrl+C, 143 SIGTERM)\n"
           "environment: ZORVIK_DATA_DIR data folder, ZORVIK_NO_RENDER=1 no window,\n"
           "  ZORVIK_SCREENSHOT_DIR and ZORVIK_SCREENSHOT_EVERY frame captures,\n"
           "  ZORVIK_INTERNAL_SCALE render scale, ZORVIK_CONTROL_PRESET controls,\n"
           "  KESTLE_MAX_DISPATCHES stop after that many dispatches\n";
}

}  // namespace zorvik::startup
