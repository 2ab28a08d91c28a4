/*
 * Builds mod folders on disk, has ModFolderFormat read them and checks the Mod that comes back. A
 * folder with a mod.ini is read according to its Type; one without it can still be a mod if its
 * files are named by file ids. What makes a mod unusable, wholly or in part, goes into its problem
 * text, and what is merely left out goes into its notes. A folder that is no mod at all gives an
 * absent result instead.
 */
#include "profiles/zorvik/mods/mod_folder_format.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using zorvik::mods::Mod;
using zorvik::mods::vrel::ModFolderFormat;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

namespace {

// An empty ini writes no mod.ini, which is how the tests make a folder that is known by its file
// names alone. Names in files may contain a subfolder.
fs::path make_mod(const TempFolder& root, const std::string& name, const std::string& ini,
                  const std::vector<std::string>& files = {}) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    if (!ini.empty()) write_test_file(folder / "mod.ini", ini);
    for (const std::string& file : files) write_test_file(folder / file, "content of " + file);
    return folder;
}

std::string info(const std::string& body) { return "[MOD INFO]\nName=Test mod\n" + body; }

TEST(ModFolderFormat, ReadsModIniTexts) {
    const struct {
        const char* what;
        std::string ini;
        std::vector<std::string> files;
        std::string type;
        // Empty when nothing stands in the mod's way.
        std::string problem;
        // The number of changes kept, which need not be 0 when there is a problem. Files and
        // targets are taken pair by pair: with Files=a;b and Target=0001;12G4 the first pair stays
        // and the second is refused, giving 1. Unequal counts are refused before any pair is
        // taken, giving 0.
        std::size_t changes;
        // A mod.ini without Version counts as made for the PSP version, even when its type is
        // unknown. Packs, and equipment with a type after Equip, leave this empty.
        std::string made_for;
    } cases[] = {
        {"HD file mod", info("Type=File\nVersion= hd \nFiles=a.bin; b.bin\nTarget=002A;0x2b\n"), {"a.bin", "b.bin"},
         "Files", "", 2, "HD version"},
        {"PSP version", info("Type=file\nVersion=PSP\nFiles=a.bin\nTarget=002A\n"), {"a.bin"}, "Files",
         "Made for the PSP version: its file ids are not the HD version's.", 0, "PSP version"},
        {"no version", info("Type=File\nFiles=a.bin\nTarget=002A\n"), {"a.bin"}, "Files",
         "Made for the PSP version (it gives no Version, which means PSP): its file ids are not the HD version's.", 0,
         "PSP version"},
        {"both versions, FilesHD only",
         info("Type=Patch\nVersion=Both\nFiles=psp.bin\nFilesHD=hd.bin\nTarget=0010\n"), {"hd.bin"}, "Patch", "", 1,
         "PSP and HD versions"},
        {"more files than targets", info("Type=File\nVersion=HD\nFiles=a;b;c\nTarget=1;2\n"), {"a", "b", "c"}, "Files",
         "Its mod.ini lists 3 files for 2 targets.", 0, "HD version"},
        {"no files", info("Type=File\nVersion=HD\nFiles= ; \nTarget=\n"), {}, "Files", "Its mod.ini lists no files.",
         0, "HD version"},
        {"seven digits", info("Type=File\nVersion=HD\nFiles=a\nTarget=1234567\n"), {"a"}, "Files",
         "Target \"1234567\" is not a file id.", 0, "HD version"},
        {"not hexadecimal", info("Type=File\nVersion=HD\nFiles=a;b\nTarget=0001;12G4\n"), {"a", "b"}, "Files",
         "Target \"12G4\" is not a file id.", 1, "HD version"},
        {"past the last entry", info("Type=File\nVersion=HD\nFiles=a\nTarget=0FA0\n"), {"a"}, "Files",
         "Target 0FA0 is not a file of this game.", 0, "HD version"},
        {"a missing file keeps the changes before it", info("Type=File\nVersion=HD\nFiles=a;gone.bin\nTarget=1;2\n"),
         {"a"}, "Files", "The file \"gone.bin\" is missing from the folder.", 1, "HD version"},
        {"backslashes and another letter case", info("Type=File\nVersion=HD\nFiles=SUB\\Data.BIN\nTarget=3\n"),
         {"sub/data.bin"}, "Files", "", 1, "HD version"},
        {"code mod", info("Type=Code\n"), {}, "Code",
         "A code mod runs its own PSP code inside the game. Project Vosk runs the game as recompiled native code, so "
         "it cannot load these yet.",
         0, "PSP version"},
        {"pack", info("Type=Pack\nVersion=HD\nModList=one; two\n"), {}, "Pack", "", 0, ""},
        {"empty pack", info("Type=PACK\nModList=;\n"), {}, "Pack", "The pack lists no mods.", 0, ""},
        {"unknown type", info("Type=Texture\n"), {}, "Texture", "Unknown type Texture.", 0, "PSP version"},
        {"no type", info("Type=  \n"), {}, "Unknown", "Its mod.ini gives no Type.", 0, "PSP version"},
        {"Equip alone", info("Type=Equip\n"), {}, "Equip", "Unknown type Equip.", 0, "PSP version"},
        {"unknown equipment", info("Type=EquipXYZ\n"), {}, "EquipXYZ", "Unknown equipment type XYZ.", 0, ""},
        {"no MOD INFO", "[Other]\nType=File\n", {}, "Unknown", "Its mod.ini has no [MOD INFO] section.", 0,
         "PSP version"},
    };
    for (const auto& c : cases) {
        // A new root for each case, so that a file of one case cannot satisfy another that expects
        // it to be missing.
        TempFolder root;
        const fs::path folder = make_mod(root, "the-mod", c.ini, c.files);
        // With 4000 entries the last id is 0F9F, so the case with target 0FA0 names the first id
        // that is refused.
        const std::optional<Mod> mod = ModFolderFormat(4000).read(folder);
        // Even an unusable mod comes back as a Mod, so that its problem can be reported.
        ASSERT_TRUE(mod) << c.what;
        EXPECT_EQ(mod->type, c.type) << c.what;
        EXPECT_EQ(mod->problem, c.problem) << c.what;
        EXPECT_EQ(mod->changes.size(), c.changes) << c.what;
        EXPECT_EQ(mod->made_for, c.made_for) << c.what;
    }
}

TEST(ModFolderFormat, FileModChangesAndDescriptiveFields) {
    TempFolder root;
    const fs::path folder = make_mod(root, "Folder Name",
                                     "[MOD INFO]\nAuthor=Someone\nDescription=Line one\\Line two\nDepends=base; extra\n"
                                     "Script=setup.lua\nType=Patch\nVersion=HD\nFiles=p.bin\nTarget= 0x1A2B \n",
                                     {"p.bin", "Preview.PNG"});
    const auto mod = ModFolderFormat().read(folder);
    ASSERT_TRUE(mod);
    // The mod.ini gives no Name, so the folder's name is used.
    EXPECT_EQ(mod->name, "Folder Name");
    EXPECT_EQ(mod->author, "Someone");
    // A single backslash in the description stands for a line break.
    EXPECT_EQ(mod->description, "Line one\nLine two");
    EXPECT_EQ(mod->needs, (std::vector<std::string>{"base", "extra"}));
    // Found in the folder itself; no key of the mod.ini names it.
    EXPECT_EQ(mod->preview, folder / "Preview.PNG");
    EXPECT_EQ(mod->notes, (std::vector<std::string>{"Its settings script is not run: scripts are for the PSP mod manager."}));
    ASSERT_EQ(mod->changes.size(), 1u);
    EXPECT_EQ(mod->changes[0].patch, 1u);
    // The target is written with spaces around it and a 0x prefix; both are dropped.
    EXPECT_EQ(mod->changes[0].entry, 0x1A2Bu);
    EXPECT_EQ(mod->changes[0].file, folder / "p.bin");
    // Reading a folder leaves the id unset.
    EXPECT_TRUE(mod->id.empty());
}

TEST(ModFolderFormat, EquipmentSlots) {
    // The files of a set belong to its parts by position. NULL keeps the place of a part but gives
    // it no slot, so five listed files with one NULL make four labels. NULL counts towards the
    // five that a set needs; four files are refused and leave no slots.
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> labels;
        std::string type;
        std::string problem;
    } cases[] = {
        {"set with a null part", "Type=EquipSET\nFiles=h.bin;NULL;b.bin;w.bin;l.bin\n",
         {"Head", "Body", "Waist", "Legs"}, "Armour set", ""},
        {"set with four files", "Type=EquipSET\nFiles=h.bin;a.bin;b.bin;w.bin\n", {}, "Armour set",
         "Its mod.ini lists 4 files; this type takes 5."},
        {"one weapon", "Type=Equipgs\nFiles=h.bin\n", {"Great Sword"}, "Great Sword", ""},
        {"mewkin set", "Type=EquipCATSET\nFiles=h.bin;a.bin\n", {"Mewkin helm", "Mewkin plate"}, "Mewkin armour set",
         ""},
        {"missing part file", "Type=EquipHEAD\nFiles=none.bin\n", {}, "Head armour",
         "The file \"none.bin\" is missing from the folder."},
    };
    for (const auto& c : cases) {
        TempFolder root;
        // Each body ends with a line feed, so these two keys stand on lines of their own. They are
        // added to every case because the two notes must appear whether or not the mod has a
        // problem.
        const fs::path folder =
            make_mod(root, "equip", info(c.body + "Animation=x\nAudio=y\n"), {"h.bin", "a.bin", "b.bin", "w.bin", "l.bin"});
        const auto mod = ModFolderFormat().read(folder);
        ASSERT_TRUE(mod) << c.what;
        std::vector<std::string> labels;
        for (const auto& slot : mod->slots) labels.push_back(slot.label);
        EXPECT_EQ(labels, c.labels) << c.what;
        EXPECT_EQ(mod->type, c.type) << c.what;
        EXPECT_EQ(mod->problem, c.problem) << c.what;
        EXPECT_EQ(mod->made_for, "") << c.what;
        EXPECT_EQ(mod->notes, (std::vector<std::string>{"Its custom animations are not used: they need a code mod.",
                                                        "Its custom sounds are not used yet."}))
            << c.what;
    }
    TempFolder root;
    const auto set = ModFolderFormat().read(make_mod(root, "s", info("Type=EquipSET\nFiles=h.bin;null;b.bin;w.bin;l.bin\n"),
                                                     {"h.bin", "b.bin", "w.bin", "l.bin"}));
    ASSERT_TRUE(set);
    // Slots are numbered without the skipped parts: index 1 is the third file of the list, since
    // the second is null. Letter case does not matter for null either.
    EXPECT_EQ(set->slots[1].kind, "BODY");
    EXPECT_EQ(set->slots[1].file, root / "s" / "b.bin");
}

TEST(ModFolderFormat, PseudoPackTakesTheUsableParts) {
    TempFolder root;
    // SubModList names the sections that describe the parts. The Patches section gives no Version
    // of its own and is taken under the one in [MOD INFO]. Second has no Type and Third is a code
    // mod, so both are left out with a note while the pack stays usable.
    const fs::path folder = make_mod(root, "pp",
                                     info("Type=PseudoPack\nVersion=HD\nSubModList=Patches; Second ; Third\n") +
                                         "[Patches]\nType=Patch\nFiles=p.bin\nTarget=0042\n[Second]\nFiles=x\n"
                                         "[Third]\nType=Code\n",
                                     {"p.bin"});
    const auto mod = ModFolderFormat().read(folder);
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->type, "Pack");
    EXPECT_EQ(mod->problem, "");
    ASSERT_EQ(mod->changes.size(), 1u);
    EXPECT_EQ(mod->changes[0].patch, 1u);
    EXPECT_EQ(mod->changes[0].entry, 0x42u);
    EXPECT_EQ(mod->notes, (std::vector<std::string>{
                              "Part \"Second\" is left out: its type is missing cannot be part of a pack here",
                              "Part \"Third\" is left out: its type Code cannot be part of a pack here"}));

    const auto none = ModFolderFormat().read(make_mod(root, "none", info("Type=PseudoPack\nSubModList=Second\n[Second]\nType=File\n")));
    ASSERT_TRUE(none);
    // When no part is left the pack itself has a problem, and the note still tells about the part
    // that was left out.
    EXPECT_EQ(none->problem, "None of its parts can be used here.");
    EXPECT_EQ(none->notes.size(), 1u);
}

TEST(ModFolderFormat, FilesFolderNaming) {
    TempFolder root;
    // A name of four hexadecimal digits is a replacement, and a p after them makes it a patch, in
    // either letter case. An extension rules a name out, so 002C.bin is ignored. The files
    // subfolder is searched as well as the mod folder itself.
    const fs::path folder = make_mod(root, "loose", "", {"002B", "002ap", "notes.txt", "002C.bin", "files/0010", "files/FFFF"});
    const auto mod = ModFolderFormat(0x1000).read(folder);
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->type, "Files and patches");
    EXPECT_EQ(mod->name, "loose");
    EXPECT_EQ(mod->made_for, "HD version (assumed)");
    ASSERT_EQ(mod->changes.size(), 3u);  // FFFF is past the last entry
    // The changes come in order of entry, not in the order the files were made.
    EXPECT_EQ(mod->changes[0].entry, 0x10u);
    EXPECT_EQ(mod->changes[1].entry, 0x2Au);
    EXPECT_EQ(mod->changes[1].patch, 1u);
    EXPECT_EQ(mod->changes[2].entry, 0x2Bu);
    EXPECT_EQ(mod->description,
              "No mod.ini: its files are named by the file id they replace (0010), as in tallowkit's files folder. "
              "Taken to be made for the HD version.");

    const auto patches = ModFolderFormat().read(make_mod(root, "p", "", {"1234P"}));
    ASSERT_TRUE(patches);
    EXPECT_EQ(patches->type, "Patch");
    // Five digits are too many for a file name here, although a target in a mod.ini may have up to
    // six.
    EXPECT_FALSE(ModFolderFormat().read(make_mod(root, "not-a-mod", "", {"readme.txt", "002A.bin", "12345"})));
    // A folder that does not exist is reported as no mod.
    EXPECT_FALSE(ModFolderFormat().read(root / "missing"));
}

TEST(ModFolderFormat, PathsStayInsideTheModFolder) {
    TempFolder root;
    // These files do exist, so the links and the absolute path lead to something readable. Their
    // refusal therefore comes from the rule for paths and not from an absent file.
    write_test_file(root / "outside.bin", "secret");
    write_test_file(root / "elsewhere" / "inner.bin", "secret");
    // Two cases name something that is present inside the mod: "./a.bin" is refused for its dot
    // component, and "sub" because it is a folder.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"parent component", "../outside.bin"},
        {"parent inside a path", "sub/../../outside.bin"},
        {"dot component", "./a.bin"},
        {"absolute path", (root / "outside.bin").string()},
        {"absolute path with backslashes", "\\outside.bin"},
        {"drive letter", "C:\\outside.bin"},
        {"symbolic link to a file outside", "link.bin"},
        {"symbolic link to a folder outside", "linked/inner.bin"},
        {"a folder", "sub"},
    };
    for (const auto& c : cases) {
        // The mod lies under a different root from the files it tries to reach, so both links lead
        // out of its folder.
        TempFolder mods;
        const fs::path folder = make_mod(mods, "hostile", info("Type=File\nVersion=HD\nFiles=" + c.file + "\nTarget=1\n"),
                                         {"a.bin", "sub/b.bin"});
        fs::create_symlink(root / "outside.bin", folder / "link.bin");
        fs::create_directory_symlink(root / "elsewhere", folder / "linked");
        const auto mod = ModFolderFormat().read(folder);
        ASSERT_TRUE(mod) << c.what;
        // The message is the same as for an absent file and quotes the path as the mod.ini wrote
        // it, backslashes included.
        EXPECT_EQ(mod->problem, "The file \"" + c.file + "\" is missing from the folder.") << c.what;
        EXPECT_TRUE(mod->changes.empty()) << c.what;
    }
    // A link in a files-folder mod is not served either.
    TempFolder loose;
    fs::create_directories(loose / "m");
    // The link has a valid id for a name and is the only thing in the folder. Once it is passed
    // over nothing is left, so the folder is no mod.
    fs::create_symlink(root / "outside.bin", loose / "m" / "0001");
    EXPECT_FALSE(ModFolderFormat().read(loose / "m"));
}

TEST(ModFolderFormat, FileIdsAreHexadecimalText) {
    const ModFolderFormat format;
    // Ids are padded to four digits, and longer ones are written out in full.
    EXPECT_EQ(format.file_name(0x2A), "002A");
    EXPECT_EQ(format.file_name(0x12345), "12345");
    // One to six hexadecimal digits are accepted after an optional 0x in either case, and
    // whitespace around them is dropped. "0x" has no digits, "0x0x1" repeats the prefix and "1 2"
    // has a space inside, so each gives no id rather than a part of one.
    const struct {
        const char* text;
        std::optional<std::uint32_t> id;
    } cases[] = {
        {"0x1A2B", 0x1A2B}, {"1a2b", 0x1A2B}, {" 1A2B\t", 0x1A2B}, {"0X00ff", 0xFF}, {"FFFFFF", 0xFFFFFF},
        {"0", 0},           {"0x", std::nullopt}, {"1234567", std::nullopt}, {"12G4", std::nullopt},
        {"", std::nullopt}, {"x12", std::nullopt}, {"-12", std::nullopt}, {"0x0x1", std::nullopt}, {"1 2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(format.parse_file(c.text), c.id) << c.text;
}

}  // namespace
