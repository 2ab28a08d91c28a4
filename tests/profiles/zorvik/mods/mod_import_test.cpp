/*
 * Runs check_import on folders made under a temporary root, then passes its ImportCheck to
 * import_mods, which copies the candidates into the mods folder and reports what was imported,
 * what was moved aside and any error. The fixture only names the mods and download folders; a test
 * brings them into being by writing into them. Checking and importing are separate steps, so the
 * disk can change between them: one test deletes a candidate in that gap, and another edits the
 * check by hand.
 */
#include "profiles/zorvik/mods/mod_import.h"

#include <gtest/gtest.h>

#include "profiles/zorvik/mods/mod_folder_format.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using zorvik::mods::check_import;
using zorvik::mods::ImportCheck;
using zorvik::mods::import_mods;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

namespace {

// A file named 0001 is enough to make the folder a mod without a mod.ini. The content lets a test
// tell an old copy from a new one.
void loose_mod(const fs::path& folder, const std::string& content = "x") { write_test_file(folder / "0001", content); }

// Keeps the order of the candidates, so comparing the result also checks how they are sorted.
std::vector<std::string> names(const ImportCheck& check) {
    std::vector<std::string> out;
    for (const auto& c : check.candidates) out.push_back(c.name);
    return out;
}

class Import : public ::testing::Test {
protected:
    // Must stay declared before mods and pick: members are initialised in declaration order, and
    // both paths are built from root.
    TempFolder root;
    fs::path mods = root / "mods";
    fs::path pick = root / "download";
    zorvik::mods::vrel::ModFolderFormat format{0x100};
};

TEST_F(Import, CheckFindsModsOrSaysWhyNot) {
    const std::string no_mod =
        "No mod here: a mod is a folder with a mod.ini, or with files named by the file id they replace. Unpack a "
        "downloaded archive first.";
    write_test_file(root / "a-file", "x");
    // Creates the mods folder as well as a mod in it, so the two cases that pick them fail for
    // their place and not because they are missing.
    loose_mod(mods / "installed");
    fs::create_directories(root / "empty");
    struct Case {
        fs::path folder;
        std::string problem;
    };
    for (const Case& c : {Case{root / "a-file", "This is not a folder."}, Case{root / "missing", "This is not a folder."},
                          Case{mods, "This folder is in the mods folder already."},
                          Case{mods / "installed", "This folder is in the mods folder already."},
                          Case{root / "empty", no_mod}}) {
        const ImportCheck check = check_import(c.folder, format, mods);
        EXPECT_EQ(check.problem, c.problem) << c.folder;
        EXPECT_TRUE(check.candidates.empty());
        // The picked folder is handed back even when the check found a problem.
        EXPECT_EQ(check.folder, c.folder);
    }
}

TEST_F(Import, CheckSearchesTwoLevelsAndSkipsHiddenFolders) {
    // Made in the order c, a, b, so the expected a, b, c cannot come from the order of creation.
    loose_mod(pick / "c");
    loose_mod(pick / "a");
    loose_mod(pick / "b");
    // Holds the same file as the others, so only the leading dot keeps it out of the list.
    loose_mod(pick / ".hidden");
    ImportCheck check = check_import(pick, format, mods);
    EXPECT_EQ(check.problem, "");
    EXPECT_EQ(names(check), (std::vector<std::string>{"a", "b", "c"}));

    // A folder that is a mod itself is the only candidate.
    loose_mod(pick);
    // The picked folder now has its own 0001, so it is listed under its own name, and a, b and c
    // below it are no longer candidates.
    check = check_import(pick, format, mods);
    EXPECT_EQ(names(check), (std::vector<std::string>{"download"}));

    // One wrapper folder: the mods inside it are found.
    const fs::path wrapped = root / "wrapped";
    loose_mod(wrapped / "inner" / "two");
    loose_mod(wrapped / "inner" / "one");
    // Lies at the same depth as the two mods in inner, but under a dot folder, so it must not be
    // found.
    loose_mod(wrapped / ".git" / "x");
    loose_mod(mods / "one");
    check = check_import(wrapped, format, mods);
    EXPECT_EQ(names(check), (std::vector<std::string>{"one", "two"}));
    // The names come sorted, so index 0 is "one", which was put in the mods folder above; "two"
    // was not.
    EXPECT_TRUE(check.candidates[0].installed);
    EXPECT_FALSE(check.candidates[1].installed);
}

TEST_F(Import, ReplacesTheInstalledModKeepingItAside) {
    loose_mod(mods / "A", "old");
    // The staging folder is .import- plus the mod's name. One that is already there must not stop
    // the new import, and it must be gone afterwards.
    write_test_file(mods / ".import-A" / "stale", "left by an interrupted import");
    loose_mod(pick / "A", "new");
    write_test_file(pick / "A" / "sub" / "0002", "deep");
    // The link is made before its target exists, which create_symlink allows. The target is
    // written next, so the link resolves by the time the mod is copied, and is still left out.
    fs::create_symlink(root / "outside", pick / "A" / "0003");
    write_test_file(root / "outside", "not part of the mod");
    const ImportCheck check = check_import(pick, format, mods);
    ASSERT_EQ(names(check), (std::vector<std::string>{"A"}));

    // The last argument becomes the end of the backup's name: the mod's name, a dash, then this
    // text.
    const auto result = import_mods(check, mods, "20261219-071500");
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.imported, (std::vector<std::string>{"A"}));
    const fs::path aside = mods / ".backup" / "A-20261219-071500";
    EXPECT_EQ(result.moved_aside, (std::vector<fs::path>{aside}));
    EXPECT_EQ(read_test_file(aside / "0001"), "old");
    EXPECT_EQ(read_test_file(mods / "A" / "0001"), "new");
    EXPECT_EQ(read_test_file(mods / "A" / "sub" / "0002"), "deep");
    // symlink_status looks at the link itself. A plain exists(path) follows links, so it would
    // miss a copied link whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(mods / "A" / "0003")));
    EXPECT_FALSE(fs::exists(mods / ".import-A"));
}

TEST_F(Import, AFailingCopyIsReportedAndTheNextStillImported) {
    loose_mod(pick / "first");
    loose_mod(pick / "second");
    loose_mod(mods / "first", "installed");
    const ImportCheck check = check_import(pick, format, mods);
    ASSERT_EQ(names(check), (std::vector<std::string>{"first", "second"}));
    // The download's folder goes away between the check and the import.
    fs::remove_all(pick / "first");
    // The check still lists "first", so the import meets the missing folder only when it tries to
    // copy it.
    const auto result = import_mods(check, mods, "20261219-071500");
    // rfind with position 0 can match only at the start, so this tests for a prefix. The size
    // check after it demands a reason behind that prefix.
    EXPECT_EQ(result.error.rfind("Cannot copy first: ", 0), 0u) << result.error;
    EXPECT_GT(result.error.size(), std::string("Cannot copy first: ").size());
    EXPECT_EQ(result.imported, (std::vector<std::string>{"second"}));
    EXPECT_FALSE(fs::exists(mods / ".import-first"));
    // The copy is made before the installed mod moves: it stays in place.
    EXPECT_TRUE(result.moved_aside.empty());
    EXPECT_EQ(read_test_file(mods / "first" / "0001"), "installed");
    EXPECT_FALSE(fs::exists(mods / ".backup" / "first-20261219-071500"));
    EXPECT_TRUE(fs::exists(mods / "second" / "0001"));
}

TEST_F(Import, HostileNamesAreRefused) {
    loose_mod(pick / "good");
    // Sits beside the mods folder, where "../victim" leads when joined to it. The file inside must
    // survive each round.
    loose_mod(root / "victim" / "keep");
    ImportCheck check = check_import(pick, format, mods);
    ASSERT_EQ(check.candidates.size(), 1u);
    const auto good = check.candidates[0];
    for (const std::string name : {"", ".", "..", "../victim", "a/b", "a\\b", "C:evil", "/tmp/x", "tab\tname"}) {
        SCOPED_TRACE(name);
        // Each round imports "good" again. Without this reset, the second round would find it
        // installed and move it aside, and moved_aside would not be empty.
        fs::remove_all(mods);
        EXPECT_FALSE(zorvik::mods::safe_import_name(name));
        ImportCheck hostile;
        // Both entries point at a real, readable mod and only the first gets the bad name, so the
        // refusal comes from the name alone. The second shows that the import goes on after it.
        hostile.candidates = {good, good};
        hostile.candidates[0].name = name;
        const auto result = import_mods(hostile, mods);
        EXPECT_EQ(result.error.rfind("Cannot copy " + name + ": ", 0), 0u) << result.error;
        EXPECT_EQ(result.imported, (std::vector<std::string>{"good"}));
        EXPECT_TRUE(result.moved_aside.empty());
        EXPECT_TRUE(fs::exists(root / "victim" / "keep" / "0001"));
    }
    // A leading dot is allowed when more follows, as in ".x"; only "." and ".." themselves are
    // refused above. Blanks, brackets and non-ASCII letters pass too.
    for (const std::string name : {"good", "My Mod (v2)", ".x", "名前"}) EXPECT_TRUE(zorvik::mods::safe_import_name(name));
    // Nothing was made outside the mods folder.
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_FALSE(fs::exists(root / ".import-"));
}

}  // namespace
