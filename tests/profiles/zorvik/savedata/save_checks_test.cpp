#include "profiles/zorvik/savedata/save_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "profiles/zorvik/savedata/param_sfo.h"
#include "profiles/zorvik/savedata/save_files.h"
#include "profiles/zorvik/savedata/save_protection.h"
#include "profiles/zorvik/savedata/save_store.h"
#include "tests/profiles/zorvik/savedata/save_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;
using test::hex_block;

const Block kKey = hex_block("00112233445566778899aabbccddeeff");

// A save written by the store itself into stick/PSP/SAVEDATA/<game>.
fs::path write_store_save(const fs::path& stick, const std::string& game, std::optional<Block> key) {
    SaveContents contents;
    contents.data = test::pattern_bytes(50);
    std::string message;
    EXPECT_TRUE(write_save(stick, SaveFiles{game, "", "DATA.BIN", key}, contents, message)) << message;
    return stick / "PSP/SAVEDATA" / game;
}

void write_sfo(const fs::path& folder, const ParamSfo& sfo, std::optional<CryptMode> mode) {
    auto bytes = sfo.serialize();
    if (mode) sign_param_sfo(bytes, *sfo.data_offset("SAVEDATA_PARAMS"), *mode);
    vosk::testing::write_test_file(folder / "PARAM.SFO", std::string(bytes.begin(), bytes.end()));
}

ParamSfo read_sfo(const fs::path& folder) {
    return ParamSfo::parse(test::bytes_of(vosk::testing::read_test_file(folder / "PARAM.SFO"))).value();
}

TEST(SaveChecks, EachProblemHasItsSentence) {
    vosk::testing::TempFolder temp;
    struct Case {
        const char* what;
        std::optional<Block> write_key;
        std::optional<Block> check_key;
        void (*damage)(const fs::path&);
        const char* problem;
        std::string name;
    };
    const Case cases[] = {
        {"a protected save checked with the game's key", kKey, kKey, nullptr, "", "TQRZ04172"},
        {"an unprotected save", std::nullopt, std::nullopt, nullptr, "", "TQRZ04172"},
        {"no PARAM.SFO", kKey, kKey, [](const fs::path& f) { fs::remove(f / "PARAM.SFO"); },
         "This folder is not a save: it has no PARAM.SFO.", "TQRZ04172"},
        {"PARAM.SFO a folder", kKey, kKey,
         [](const fs::path& f) {
             fs::remove(f / "PARAM.SFO");
             fs::create_directory(f / "PARAM.SFO");
         },
         "This folder is not a save: it has no PARAM.SFO.", "TQRZ04172"},
        {"garbage PARAM.SFO", kKey, kKey, [](const fs::path& f) { vosk::testing::write_test_file(f / "PARAM.SFO", "PSF?"); },
         "PARAM.SFO is damaged.", "TQRZ04172"},
        {"no directory", kKey, kKey,
         [](const fs::path& f) {
             ParamSfo sfo = read_sfo(f);
             sfo.set_string("SAVEDATA_DIRECTORY", "", 64);
             write_sfo(f, sfo, CryptMode::Mode5);
         },
         "PARAM.SFO does not name the save.", "TQRZ04172"},
        {"another game", std::nullopt, std::nullopt,
         [](const fs::path& f) {
             ParamSfo sfo = read_sfo(f);
             sfo.set_string("SAVEDATA_DIRECTORY", "ULUS10000DATA", 64);
             write_sfo(f, sfo, std::nullopt);
         },
         "This save belongs to another game (ULUS10000DATA).", "ULUS10000DATA"},
        {"protection missing", std::nullopt, std::nullopt,
         [](const fs::path& f) {
             ParamSfo sfo = read_sfo(f);
             sfo.set_binary("SAVEDATA_PARAMS", std::vector<std::uint8_t>(127, 0), 128);
             write_sfo(f, sfo, std::nullopt);
         },
         "PARAM.SFO is damaged: its protection is missing.", "TQRZ04172"},
        {"unknown protection", std::nullopt, std::nullopt,
         [](const fs::path& f) {
             ParamSfo sfo = read_sfo(f);
             std::vector<std::uint8_t> params(128, 0);
             params[0] = 0x02;
             sfo.set_binary("SAVEDATA_PARAMS", params, 128);
             write_sfo(f, sfo, std::nullopt);
         },
         "The save is protected in a way Project Vosk does not know.", "TQRZ04172"},
        {"edited after signing", kKey, kKey,
         [](const fs::path& f) {
             ParamSfo sfo = read_sfo(f);
             sfo.set_string("SAVEDATA_DETAIL", "edited", 1024);
             auto bytes = sfo.serialize();  // keeps the old signature
             vosk::testing::write_test_file(f / "PARAM.SFO", std::string(bytes.begin(), bytes.end()));
         },
         "PARAM.SFO is damaged: its hashes do not match.", "TQRZ04172"},
        {"empty file list", kKey, kKey,
         [](const fs::path& f) {
             ParamSfo sfo = read_sfo(f);
             sfo.set_binary("SAVEDATA_FILE_LIST", std::vector<std::uint8_t>(3168, 0), 3168);
             write_sfo(f, sfo, CryptMode::Mode5);
         },
         "PARAM.SFO lists no data file.", "TQRZ04172"},
        {"listed name leading outside", kKey, kKey,
         [](const fs::path& f) {
             ParamSfo sfo = read_sfo(f);
             std::vector<std::uint8_t> list(3168, 0);
             const std::string name = "../x";
             std::copy(name.begin(), name.end(), list.begin());
             sfo.set_binary("SAVEDATA_FILE_LIST", list, 3168);
             write_sfo(f, sfo, CryptMode::Mode5);
         },
         "PARAM.SFO is damaged.", "TQRZ04172"},
        {"listed name of the store's own file", kKey, kKey,
         [](const fs::path& f) {
             ParamSfo sfo = read_sfo(f);
             std::vector<std::uint8_t> list(3168, 0);
             const std::string name = "PARAM.SFO";
             std::copy(name.begin(), name.end(), list.begin());
             sfo.set_binary("SAVEDATA_FILE_LIST", list, 3168);
             write_sfo(f, sfo, CryptMode::Mode5);
         },
         "PARAM.SFO is damaged.", "TQRZ04172"},
        {"PARAM.SFO a link", kKey, kKey,
         [](const fs::path& f) {
             fs::rename(f / "PARAM.SFO", f.parent_path() / "elsewhere.sfo");
             fs::create_symlink(f.parent_path() / "elsewhere.sfo", f / "PARAM.SFO");
         },
         "This folder is not a save: it has no PARAM.SFO.", "TQRZ04172"},
        {"data file a link to an endless device", kKey, kKey,
         [](const fs::path& f) {
             fs::remove(f / "DATA.BIN");
             fs::create_symlink("/dev/zero", f / "DATA.BIN");
         },
         "DATA.BIN is missing.", "TQRZ04172"},
        {"data file missing, no key", kKey, std::nullopt, [](const fs::path& f) { fs::remove(f / "DATA.BIN"); },
         "DATA.BIN is missing.", "TQRZ04172"},
        {"not checkable yet", kKey, std::nullopt, nullptr,
         "The save cannot be checked yet: the game has not read its own save. Try again at the title screen.",
         "TQRZ04172"},
        {"too short", kKey, kKey,
         [](const fs::path& f) { vosk::testing::write_test_file(f / "DATA.BIN", std::string(15, 'x')); },
         "DATA.BIN is damaged: it is too short.", "TQRZ04172"},
        {"data file over the bound of a save's file", kKey, std::nullopt,
         [](const fs::path& f) { vosk::testing::make_sparse_file(f / "DATA.BIN", kLargestSaveFile + 1); },
         "DATA.BIN is too large to be part of a save.", "TQRZ04172"},
        {"data file of exactly the bound", kKey, kKey,
         [](const fs::path& f) { vosk::testing::make_sparse_file(f / "DATA.BIN", kLargestSaveFile); }, "",
         "TQRZ04172"},
        {"data file a FIFO", kKey, kKey,
         [](const fs::path& f) {
             fs::remove(f / "DATA.BIN");
             ::mkfifo((f / "DATA.BIN").c_str(), 0600);
         },
         "DATA.BIN is missing.", "TQRZ04172"},
        {"sixteen bytes, any hash", kKey, kKey,
         [](const fs::path& f) { vosk::testing::write_test_file(f / "DATA.BIN", std::string(16, 'x')); }, "",
         "TQRZ04172"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(temp.path() / "PSP", ignored);
        const fs::path folder = write_store_save(temp.path(), "TQRZ04172", c.write_key);
        if (c.damage) c.damage(folder);
        const SaveCheck check = check_save_folder(folder, c.check_key);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.ok(), std::string(c.problem).empty());
        EXPECT_EQ(check.name, c.name);
        EXPECT_EQ(check.folder, folder);
        EXPECT_EQ(check.other_game, c.name == "ULUS10000DATA");
    }
}

TEST(SaveChecks, ModeOneNeedsNoKeyAndLargeParamSfoIsRefused) {
    vosk::testing::TempFolder temp;
    const fs::path folder = write_store_save(temp.path(), "TQRZ04172", kKey);
    write_sfo(folder, read_sfo(folder), CryptMode::Mode1);
    EXPECT_TRUE(check_save_folder(folder, std::nullopt).ok());

    // An unprotected PARAM.SFO of exactly 64 KiB is read; one byte more is not.
    ParamSfo sfo;
    sfo.set_string("SAVEDATA_DIRECTORY", "TQRZ04172", 64);
    sfo.set_binary("SAVEDATA_PARAMS", std::vector<std::uint8_t>(128, 0), 128);
    sfo.set_binary("PAD", {}, 0);
    sfo.set_binary("PAD", {}, std::uint32_t(65536 - sfo.serialize().size()));
    auto bytes = sfo.serialize();
    ASSERT_EQ(bytes.size(), 65536u);
    fs::remove(folder / "DATA.BIN");
    vosk::testing::write_test_file(folder / "PARAM.SFO", std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(check_save_folder(folder, std::nullopt).ok()) << check_save_folder(folder, std::nullopt).problem;
    bytes.push_back(0);
    vosk::testing::write_test_file(folder / "PARAM.SFO", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(check_save_folder(folder, std::nullopt).problem, "PARAM.SFO is damaged.");
}

TEST(SaveChecks, FindSavesLooksInTheFirstPlaceThatHasAny) {
    vosk::testing::TempFolder temp;
    const fs::path stick = temp / "stick";
    write_store_save(stick, "TQVX18264", std::nullopt);
    write_store_save(stick, "TQRZ04172", std::nullopt);
    write_store_save(stick, ".import-TQRZ04172", std::nullopt);
    fs::create_directories(stick / "PSP/SAVEDATA/EMPTY");

    auto found = find_saves(stick, std::nullopt);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].folder, stick / "PSP/SAVEDATA/TQRZ04172");
    EXPECT_EQ(found[1].folder, stick / "PSP/SAVEDATA/TQVX18264");

    // Saves directly in the chosen folder win over its SAVEDATA folder.
    const fs::path chosen = temp / "chosen";
    fs::create_directories(chosen / "SAVEDATA");
    fs::copy(stick / "PSP/SAVEDATA/TQRZ04172", chosen / "SAVEDATA/TQRZ04172");
    found = find_saves(chosen, std::nullopt);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].folder, chosen / "SAVEDATA/TQRZ04172");
    fs::copy(stick / "PSP/SAVEDATA/TQVX18264", chosen / "direct");
    found = find_saves(chosen, std::nullopt);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].folder, chosen / "direct");
    EXPECT_EQ(found[0].name, "TQVX18264");

    // A save folder chosen itself is the one result; a missing folder gives none.
    found = find_saves(stick / "PSP/SAVEDATA/TQRZ04172", std::nullopt);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].ok());
    EXPECT_TRUE(find_saves(temp / "missing", std::nullopt).empty());
}

// Two folders holding the same save would both be imported into one place:
// the first that can be imported is offered, a later copy carries a problem.
TEST(SaveChecks, ASaveFoundTwiceIsOfferedOnce) {
    vosk::testing::TempFolder temp;
    const fs::path stick = temp / "stick";
    const fs::path save = write_store_save(stick, "TQRZ04172", std::nullopt);
    const fs::path chosen = temp / "chosen";
    fs::create_directories(chosen);
    fs::copy(save, chosen / "A copy");
    fs::copy(save, chosen / "B copy");
    // A damaged folder of the same name first does not hide a good copy.
    fs::create_directories(chosen / "0 damaged");
    vosk::testing::write_test_file(chosen / "0 damaged" / "PARAM.SFO", "junk");
    write_store_save(stick, "TQVX18264", std::nullopt);
    fs::copy(stick / "PSP/SAVEDATA/TQVX18264", chosen / "C other edition");

    const auto found = find_saves(chosen, std::nullopt);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].problem, "PARAM.SFO is damaged.");
    EXPECT_TRUE(found[1].ok()) << found[1].problem;
    EXPECT_EQ(found[1].folder, chosen / "A copy");
    EXPECT_EQ(found[2].name, "TQRZ04172");
    EXPECT_EQ(found[2].problem,
              "Another folder here holds this save too (A copy); only that one is offered. Choose this folder "
              "itself to import this copy.");
    EXPECT_TRUE(found[3].ok()) << found[3].problem;
    // Chosen on its own, the second copy is offered.
    EXPECT_TRUE(find_saves(chosen / "B copy", std::nullopt).at(0).ok());
}

TEST(SaveChecks, SummaryCountsTheFilesDirectlyInAFolder) {
    vosk::testing::TempFolder temp;
    EXPECT_FALSE(summarize_folder(temp / "missing").exists);
    fs::create_directories(temp / "empty");
    const FolderSummary empty = summarize_folder(temp / "empty");
    EXPECT_TRUE(empty.exists);
    EXPECT_EQ(empty.total_bytes, 0u);
    EXPECT_EQ(empty.newest_write, std::chrono::system_clock::time_point{});

    vosk::testing::write_test_file(temp / "full/a", std::string(10, 'a'));
    vosk::testing::write_test_file(temp / "full/b", std::string(5, 'b'));
    vosk::testing::write_test_file(temp / "full/sub/c", std::string(100, 'c'));
    const auto when = std::chrono::file_clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(temp / "full/a", when);
    fs::last_write_time(temp / "full/b", when + std::chrono::hours(1));
    const FolderSummary full = summarize_folder(temp / "full");
    EXPECT_EQ(full.total_bytes, 15u);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(full.newest_write.time_since_epoch()),
              std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(when + std::chrono::hours(1)).time_since_epoch()));
}

}  // namespace
}  // namespace zorvik::savedata
