/*
 * Checks how recompiled overlay libraries are loaded from a folder, matched by hash to the module
 * in guest memory, installed as host functions, dropped when the module changes, and dumped when
 * none matches. The cases fill the folder first, because install_overlay_support scans it when
 * called. Guest bytes then go in with place, and a dispatch through the runtime hooks or a direct
 * install_overlay_matching call looks for a library. Copying new bytes into a slot leaves old
 * registrations standing until a revalidation. Results are read from captured output, CPU
 * registers and the process-wide overlay maps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/atomic_file.h"
#include "platform/executable_folders.h"
#include "runtime/error.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"
#include "tests/profiles/zorvik/hle/overlays/overlay_test_support.h"
#include "tests/runtime/runtime_internals.h"

namespace zorvik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The second argument shows up as the v0 that function_f returns, so a register check tells which
// module's code ran: 0x11 here, 0x22 for other_image.
constexpr Image fixture_image = image("fixture_task", 0x11);
constexpr Image other_image = image("other_task", 0x22);
// Guest RAM below the overlay slots, so that placing or replacing a module does not overwrite it.
constexpr u32 data_word = 0x08A10000;

// Gives the module names the libraries report, not their file names, in the order the loader kept
// them.
std::vector<std::string> corpus_names() {
    std::vector<std::string> names;
    for (const OverlayCorpus& record : overlay_corpora()) {
        names.push_back(record.module_name);
    }
    return names;
}

// Probes the fixture's code span one 4-byte instruction at a time. A full installation yields
// code_words entries and a dropped one yields none.
std::vector<u32> registered_code_words(const Runtime& runtime) {
    std::vector<u32> words;
    for (u32 i = 0; i < code_words; ++i) {
        if (runtime.has_function(code_start + 4 * i)) {
            words.push_back(code_start + 4 * i);
        }
    }
    return words;
}

// Binary mode keeps the dump's bytes as they are. A file that cannot be opened reads as an empty
// string, so a missing dump shows up as a content or size mismatch.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using OverlayLoadingTest = OverlayTest;

// The letter at the front of each file name fixes the scan order, and so the order of both the
// loaded corpora and the error lines. Entries a, b and h load, c to g are refused with one line
// each, and the rest are passed over silently.
TEST_F(OverlayLoadingTest, LoadsLibrariesInFileNameOrderAndRefusesTheRest) {
    add_library("overlay_fixture_task", "a_fixture.so");
    add_library("overlay_twin_task", "b_twin.dylib");
    add_library("overlay_future_task", "c_future.so");
    add_library("overlay_plain", "d_plain.so");
    std::ofstream(folder / "e_broken.so") << "not a library\n";
    // Gives the broken file a row in the table. Without one it would be turned away by name, as in
    // NamesInTheLinesAreEscaped, and the failure to load it would not be reached.
    accept_as("e_broken", folder / "e_broken.so");
    add_library("overlay_misplaced_task", "f_misplaced.so");
    add_library("overlay_huge_task", "g_huge.dll");
    // Followed links count as the files they lead to; a dangling one is no file.
    fs::create_symlink(fixture_library("overlay_other_task"), folder / "h_other.so");
    // The accepted stem is the link's own name, h_other, while the record comes from the library
    // it leads to.
    accept_as("h_other", fixture_library("overlay_other_task"));
    fs::create_symlink(folder / "missing.so", folder / "i_dangling.so");
    // Never considered: other extensions, an upper-case one, a further
    // suffix, a folder with a library's name.
    add_library("overlay_other_task", "j.DLL");
    // These copies also get table rows through add_library, so it is their extension that keeps
    // them out, not an unknown name.
    add_library("overlay_other_task", "k.so.bak");
    add_library("overlay_other_task", "notes.txt");
    fs::create_directories(folder / "l_folder.so");

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    install_overlay_support(runtime);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::vector<std::string> errors = lines_of(::testing::internal::GetCapturedStderr());

    EXPECT_EQ(out, "Overlay corpora: 3 from " + folder.string() + "\n");
    // other_task comes last because its link is named h_other.so; the order follows the names in
    // the folder, not the link targets.
    EXPECT_EQ(corpus_names(), (std::vector<std::string>{"fixture_task", "twin_task", "other_task"}));
    // An assertion, because the lines below index into the vector and must not run past its end.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], "[overlay] c_future.so was built for a different host");
    EXPECT_EQ(errors[1], "[overlay] d_plain.so is not an overlay library");
    // The rest of the line is the system loader's own text, which differs between platforms, so
    // just the start is compared.
    EXPECT_THAT(errors[2], StartsWith("[overlay] cannot load e_broken.so: error "));
    // The base is 4 bytes past the slot's start at 0x09A5A580. A library has to begin exactly on a
    // slot, even if its image would fit inside.
    EXPECT_EQ(errors[3],
              "[overlay] f_misplaced.so does not fit the overlay slots: base 0x09A5A584, image size 0x00000800, "
              "code size 0x00000020");
    // Slot 0 runs from 0x09A5A580 to 0x09C14280, which is 0x001B9D00 bytes. This image is 4 bytes
    // larger, so it would reach into slot 1.
    EXPECT_EQ(errors[4],
              "[overlay] g_huge.dll does not fit the overlay slots: base 0x09A5A580, image size 0x001B9D04, "
              "code size 0x00000020");

    const OverlayCorpus& first = overlay_corpora().front();
    EXPECT_EQ(first.guest_base, slot0);
    EXPECT_EQ(first.image_size, image_size);
    EXPECT_EQ(first.code_size, code_size);
    // The hash is taken over the fixture image with its header included, which is why a changed
    // header byte later breaks the match.
    EXPECT_EQ(first.code_hash, fnv1a64(fixture_image));
    EXPECT_EQ(kestle::runtime_hooks().missing_function, &overlay_missing_function_hook);
    EXPECT_EQ(kestle::runtime_hooks().unsupported, &overlay_unsupported_hook);
}

TEST_F(OverlayLoadingTest, AMissingFolderLoadsNothingButInstallsTheHooks) {
    ::setenv("ZORVIK_OVERLAY_DIR", (folder / "absent").c_str(), 1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    install_overlay_support(runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[overlay] no overlay libraries in " + (folder / "absent").string() + "\n");
    EXPECT_TRUE(overlay_corpora().empty());
    // The hooks are needed even with no corpora: they are what reports and dumps an image that has
    // no library.
    EXPECT_EQ(kestle::runtime_hooks().missing_function, &overlay_missing_function_hook);
    EXPECT_EQ(kestle::runtime_hooks().unsupported, &overlay_unsupported_hook);
}

TEST_F(OverlayLoadingTest, AFolderWithoutLibrariesCountsNone) {
    std::ofstream(folder / "readme.txt") << "nothing here\n";
    ::testing::internal::CaptureStdout();
    install_overlay_support(runtime);
    // An existing folder with no libraries still gets its count line, unlike a missing one, which
    // prints just the error.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Overlay corpora: 0 from " + folder.string() + "\n");
}

// A file or folder name's control characters are shown, not sent.
TEST_F(OverlayLoadingTest, NamesInTheLinesAreEscaped) {
    // No accept_as call here, so the file is refused by its name. The escape character (0x1B) and
    // the bell (0x07) in the name must come out as visible \x1B and \x07 text.
    std::ofstream(folder / "m\x1b[2J\a.so") << "not a library\n";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    install_overlay_support(runtime);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[overlay] m\\x1B[2J\\x07.so is not one of the game's overlay libraries\n");

    ::setenv("ZORVIK_OVERLAY_DIR", (folder / "ab\x1bsent").c_str(), 1);
    ::testing::internal::CaptureStderr();
    install_overlay_support(runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[overlay] no overlay libraries in " + folder.string() + "/ab\\x1Bsent\n");
}

// Libraries are code: a folder relative to wherever the program was started
// is never searched, neither when named nor by default.
TEST_F(OverlayLoadingTest, ARelativeOverlayFolderIsRefused) {
    fs::create_directories(folder / "overlays");
    add_library("overlay_fixture_task", "overlays/a_fixture.so");
    // Makes the relative name "overlays" lead to a real folder holding an acceptable library.
    // Without this step the case would pass simply because nothing was found.
    fs::current_path(folder);
    ::setenv("ZORVIK_OVERLAY_DIR", "overlays", 1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    install_overlay_support(runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[overlay] ZORVIK_OVERLAY_DIR must name an absolute folder, no overlay libraries loaded from overlays\n");
    EXPECT_TRUE(overlay_corpora().empty());
    EXPECT_EQ(kestle::runtime_hooks().missing_function, &overlay_missing_function_hook);
}

TEST_F(OverlayLoadingTest, WithoutTheVariableTheFolderBesideTheProgramIsUsed) {
    fs::create_directories(folder / "overlays");
    add_library("overlay_fixture_task", "overlays/a_fixture.so");
    // The current folder now has an overlays folder with a loadable library as bait. Loading it
    // would mean the default was resolved against the current folder instead of the program's.
    fs::current_path(folder);
    ::unsetenv("ZORVIK_OVERLAY_DIR");
    const fs::path beside = bundled_overlay_directory();
    // The expected message depends on there being no such folder beside the test program, so the
    // case stops here if one exists.
    ASSERT_FALSE(fs::exists(beside)) << beside;
    ::testing::internal::CaptureStderr();
    install_overlay_support(runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[overlay] no overlay libraries in " + beside.string() + "\n");
    EXPECT_TRUE(overlay_corpora().empty());
}

// The match is case-sensitive and looks at the last extension alone. "..so" counts because its
// last dot starts ".so", while a bare ".so" is a hidden file name without an extension;
// std::filesystem splits both that way.
TEST(OverlayLibraryFileTest, OnlyTheThreeLibraryExtensionsExactly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.so", true},       {"a.dylib", true},  {"a.dll", true},    {"dir/libx.so", true}, {"..so", true},
        {"a.DLL", false},     {"a.So", false},    {"a.dll.bak", false}, {"libx.so.1", false},  {".so", false},
        {"a", false},         {"a.", false},      {"so", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(is_overlay_library_file(name), expected) << name;
    }
}

TEST(CopyGuestBytesTest, ReadsBytesOrFailsAtTheFirstOneOutside) {
    Runtime runtime{ram_size};
    // Guest memory is little-endian, so the lowest byte, 0x01, is stored first and the copy reads
    // 1, 2, 3, 4.
    runtime.memory().store32(0x08800000, 0x04030201);
    EXPECT_EQ(copy_guest_bytes(runtime.memory(), 0x08800000, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(copy_guest_bytes(runtime.memory(), 0x08800000, 0).empty());
    // With size zero no byte is read, so even the unmapped address 0 raises no error; with size 1
    // it does.
    EXPECT_TRUE(copy_guest_bytes(runtime.memory(), 0, 0).empty());
    // 0x48800000 is another address for the same RAM as 0x08800000, so the bytes stored above are
    // seen through it.
    EXPECT_EQ(copy_guest_bytes(runtime.memory(), 0x48800000, 2), (std::vector<std::uint8_t>{1, 2}));
    // RAM ends at 0x0A000000: bytes 0x09FFFFFE and 0x09FFFFFF can be read, and the third one is
    // outside.
    EXPECT_THROW(copy_guest_bytes(runtime.memory(), 0x09FFFFFE, 4), kestle::Error);
    EXPECT_THROW(copy_guest_bytes(runtime.memory(), 0, 1), kestle::Error);
    // A size no memory holds fails at its first bad byte, not by allocating it.
    EXPECT_THROW(copy_guest_bytes(runtime.memory(), 0x09FFFFFF, 0xFFFFFFFF), kestle::Error);
}

// Starts each case with two libraries loaded and the hooks in place, but with nothing installed
// yet, since no module has been placed in a slot.
class OverlayLifeCycleTest : public OverlayTest {
protected:
    void SetUp() override {
        // Must run first: it sets the folder that add_library copies into and the variable that
        // install_overlay_support reads.
        OverlayTest::SetUp();
        add_library("overlay_fixture_task", "fixture.so");
        add_library("overlay_other_task", "other.so");
        ::testing::internal::CaptureStdout();
        install_overlay_support(runtime);
        (void)::testing::internal::GetCapturedStdout();
        runtime.memory().store32(data_word, 37);
    }

    // Runs guest code and returns what was printed meanwhile. GoogleTest allows one stdout capture
    // at a time, so this must not be called while a test holds its own; the same goes for
    // revalidate_capturing.
    std::string call_capturing(u32 pc) {
        ::testing::internal::CaptureStdout();
        call(pc);
        return ::testing::internal::GetCapturedStdout();
    }

    std::string revalidate_capturing() {
        ::testing::internal::CaptureStdout();
        revalidate_overlays(runtime);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(OverlayLifeCycleTest, InstalledOnFirstDispatchAndDroppedWhenTheGameReplacesTheModule) {
    place(fixture_image);
    // Nothing is registered at function_f yet, so the dispatch goes to the missing-function hook,
    // which finds the matching library, registers its code and lets the run go on.
    EXPECT_EQ(call_capturing(function_f), "[overlay] installed fixture_task (2 KiB) at 0x09A5A580\n");
    // Shows that the code came back through ra to stop_on_return, rather than the run ending at
    // its step limit.
    EXPECT_EQ(runtime.stop_reason(), "returned");
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x11u);
    EXPECT_EQ(runtime.cpu().gpr[v1], 0x12u);
    EXPECT_EQ(registered_code_words(runtime).size(), code_words);
    kestle::RuntimeInspector inspect(runtime);
    EXPECT_EQ(inspect.entry_name(function_g), "recomp_unit_fixture_unit_0000");
    // The map goes from a slot's start address to the hash of the image installed there.
    EXPECT_EQ(installed_overlays().at(slot0), fnv1a64(fixture_image));

    // Installed code runs without another match.
    runtime.cpu().gpr[a0] = data_word;
    EXPECT_EQ(call_capturing(function_g), "");
    // function_g gets the address of data_word in a0, and the 37 stored there by SetUp comes back
    // as 42.
    EXPECT_EQ(runtime.cpu().gpr[v0], 42u);

    // A miss at a word the library has no code for: the installation stays
    // and the interpreter is left to run it.
    const u64 functions = runtime.function_count();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(install_overlay_matching(runtime, code_start + code_size));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(runtime.function_count(), functions);

    // Unchanged bytes, and changed code under an unchanged header, keep it.
    EXPECT_EQ(revalidate_capturing(), "");
    runtime.memory().store32(code_start + 4, 0x24430002);
    EXPECT_EQ(revalidate_capturing(), "");
    EXPECT_EQ(registered_code_words(runtime).size(), code_words);

    // Another module in the slot: dropped at the next revalidation, and the
    // next dispatch into the slot installs the new module's library.
    place(other_image);
    // place changes guest memory and nothing else, so the old module's host functions stay
    // registered until this call compares the header and drops them.
    EXPECT_EQ(revalidate_capturing(), "[overlay] fixture_task was replaced in 0x09A5A580\n");
    EXPECT_TRUE(registered_code_words(runtime).empty());
    EXPECT_TRUE(installed_overlays().empty());
    EXPECT_TRUE(installed_headers().empty());
    EXPECT_EQ(call_capturing(function_f), "[overlay] installed other_task (2 KiB) at 0x09A5A580\n");
    // The same address now runs the other module's code: 0x22 instead of 0x11.
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x22u);

    // And the first module again: the same words registered again.
    place(fixture_image);
    EXPECT_EQ(revalidate_capturing(), "[overlay] other_task was replaced in 0x09A5A580\n");
    EXPECT_EQ(call_capturing(function_f), "[overlay] installed fixture_task (2 KiB) at 0x09A5A580\n");
    EXPECT_EQ(registered_code_words(runtime).size(), code_words);
}

// The header is part of the code a library was made from: once it changes,
// the whole span is hashed again and no longer matches.
TEST_F(OverlayLifeCycleTest, AChangedHeaderIsHashedWithTheCode) {
    place(fixture_image);
    call_capturing(function_f);
    runtime.memory().store8(slot0 + 4, 0x5A);  // a header byte the game does not read
    EXPECT_EQ(revalidate_capturing(), "[overlay] fixture_task was replaced in 0x09A5A580\n");
}

TEST_F(OverlayLifeCycleTest, InstallingOrDroppingClearsTheWholeSlot) {
    // Code an earlier, larger module left near the slot's end, and code of slot 1.
    const u32 stale = slot0_end - 0x80;
    runtime.register_function(stale, &stop_on_return, "recomp_unit_large_unit_0109");
    runtime.register_function(slot0_end, &stop_on_return, "recomp_unit_sub_unit_0000");
    place(fixture_image);
    call_capturing(function_f);
    EXPECT_FALSE(runtime.has_function(stale));
    // The slot's end is exclusive: an entry exactly there belongs to slot 1 and has to survive.
    EXPECT_TRUE(runtime.has_function(slot0_end));

    // Registered again because the installation above removed it; this round checks that dropping
    // a module clears the slot too.
    runtime.register_function(stale, &stop_on_return, "recomp_unit_large_unit_0109");
    place(other_image);
    revalidate_capturing();
    EXPECT_FALSE(runtime.has_function(stale));
    EXPECT_TRUE(runtime.has_function(slot0_end));
}

TEST_F(OverlayLifeCycleTest, TheUnsupportedHookReinstallsAReplacedModule) {
    place(fixture_image);
    call_capturing(function_f);
    AllegrexContext& ctx = runtime.cpu();
    // Nothing changed: the installation stands and the instruction is not taken over.
    EXPECT_FALSE(overlay_unsupported_hook(runtime, ctx, function_f, 0));

    place(other_image);
    ::testing::internal::CaptureStdout();
    // No revalidation comes before this call, so the hook itself has to notice the change, drop
    // the old module and install the new one. True tells the caller that the instruction has been
    // dealt with.
    EXPECT_TRUE(overlay_unsupported_hook(runtime, ctx, function_f, 0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[overlay] fixture_task was replaced in 0x09A5A580\n"
              "[overlay] installed other_task (2 KiB) at 0x09A5A580\n");
}

TEST_F(OverlayLifeCycleTest, OutsideTheSlotsNothingIsHashedOrSaid) {
    // An image without a library, so that a lookup made by mistake would show up as a report line
    // or an unmatched entry.
    place(image("lost_task", 0x66));
    AllegrexContext& ctx = runtime.cpu();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The word just below the first slot, the exclusive end of the last one, an address well below
    // the slots, and null.
    for (const u32 pc : {slot0 - 4, overlay_slot_bounds.back(), 0x08804000u, 0u}) {
        EXPECT_FALSE(overlay_missing_function_hook(runtime, ctx, pc)) << kestle::hex32(pc);
        EXPECT_FALSE(overlay_unsupported_hook(runtime, ctx, pc, 0)) << kestle::hex32(pc);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(unmatched_overlays().empty());
}

TEST_F(OverlayLifeCycleTest, AnImageWithoutALibraryIsReportedOncePerSlot) {
    place(image("lost_task", 0x66));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(install_overlay_matching(runtime, function_f));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[overlay] no recompiled corpus for lost_task loaded at 0x09A5A580\n"
              "[overlay] set ZORVIK_DUMP_OVERLAYS=<dir> to dump the loaded overlay for recompilation\n");
    // A miss is remembered as the header hash under the slot's address, which lets a repeated miss
    // on the same image be recognised.
    EXPECT_EQ(unmatched_overlays().at(slot0), overlay_header_hash(runtime, slot0));

    // The same image again, then another one without a library: no more lines.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(install_overlay_matching(runtime, function_g));
    place(image("stray_task", 0x77));
    EXPECT_FALSE(install_overlay_matching(runtime, function_f));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The entry now holds the hash of stray_task: a new image updates what is remembered even
    // though nothing is printed for it.
    EXPECT_EQ(unmatched_overlays().at(slot0), overlay_header_hash(runtime, slot0));
    forget_unmatched_overlays();
    EXPECT_TRUE(unmatched_overlays().empty());

    // An image with a library is still installed when the game loads it.
    place(fixture_image);
    EXPECT_TRUE(install_overlay_matching(runtime, function_f));
    // This capture has been open since the start of the case, so it also shows that the misses
    // printed nothing to stdout.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[overlay] installed fixture_task (2 KiB) at 0x09A5A580\n");
}

TEST_F(OverlayLifeCycleTest, UnmatchedImagesAreDumpedWhenAsked) {
    // Neither folder exists yet; the dump has to create the whole path.
    const fs::path dumps = folder / "dumps" / "deeper";
    ::setenv("ZORVIK_DUMP_OVERLAYS", dumps.c_str(), 1);
    const Image lost = image("lost_task", 0x66);
    place(lost);
    // The placed bytes may end before image_size, so this marks the far end and shows that the
    // dump covers the full image.
    runtime.memory().store8(slot0 + image_size - 1, 0xEE);  // the image's last byte
    const fs::path slot0_file = dumps / "overlay_09A5A580.bin";
    const std::string dumped_lines = "[overlay] dumped 2 KiB to " + slot0_file.string() +
                                     "\n[overlay] recompile it with: aotgen overlay " + slot0_file.string() +
                                     " --out <dir> --base 0x09A5A580 --library <name> --code-size <bytes>\n";

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(install_overlay_matching(runtime, function_f));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), dumped_lines);
    // The hint to set ZORVIK_DUMP_OVERLAYS is left out here, since the variable is already set.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[overlay] no recompiled corpus for lost_task loaded at 0x09A5A580\n");
    // The image's size comes from its header: A + B + 64 bytes.
    std::string expected(image_size, '\0');
    std::copy(lost.begin(), lost.end(), expected.begin());
    expected.back() = '\xEE';
    EXPECT_EQ(read_file(slot0_file), expected);

    // The printed command, its placeholders filled in, works on the dump as
    // it stands.
    const fs::path sources = folder / "recompiled";
    const std::string command = std::string(AOTGEN_PROGRAM) + " overlay '" + slot0_file.string() + "' --out '" +
                                sources.string() +
                                "' --base 0x09A5A580 --library lost_task --code-size 0x100 > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(fs::exists(sources / "aot_units.cpp"));

    // A known miss is neither matched nor dumped again, until forgotten.
    std::ofstream(slot0_file) << "old";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(install_overlay_matching(runtime, function_f));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    forget_unmatched_overlays();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(install_overlay_matching(runtime, function_f));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), dumped_lines);
    // The file held the 3 bytes "old", so the full size proves that the second dump replaced it.
    EXPECT_EQ(read_file(slot0_file).size(), image_size);

    // Slot 1 without a valid header: "the overlay", dumped up to its last
    // non-zero byte.
    const u32 slot1 = overlay_slot_bounds[1];
    runtime.memory().store32(slot1, 0x12345678);
    // The last non-zero byte is at offset 0x103, so the dump is 0x104 bytes long, 260 in decimal,
    // which the message rounds down to 0 KiB.
    runtime.memory().store8(slot1 + 0x103, 0x9C);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(install_overlay_matching(runtime, slot1 + 0x40));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[overlay] no recompiled corpus for the overlay loaded at 0x09C14280\n");
    const fs::path slot1_file = dumps / "overlay_09C14280.bin";
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("[overlay] dumped 0 KiB to " + slot1_file.string()));
    EXPECT_EQ(read_file(slot1_file).size(), 0x104u);

    // An empty slot has nothing to dump.
    ::testing::internal::CaptureStderr();
    // Slot 2 has not been written to, so there is no last non-zero byte and a message takes the
    // place of a file.
    EXPECT_FALSE(install_overlay_matching(runtime, overlay_slot_bounds[2]));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[overlay] no recompiled corpus for the overlay loaded at 0x09D15100\n"
              "[overlay] slot 0x09D15100 is empty\n");
}

TEST_F(OverlayLifeCycleTest, ADumpThatCannotBeWrittenIsAnError) {
    // A regular file stands where the dump folder should be, so no file can be created below it.
    std::ofstream(folder / "file") << "in the way";
    ::setenv("ZORVIK_DUMP_OVERLAYS", (folder / "file").c_str(), 1);
    place(image("lost_task", 0x66));
    ::testing::internal::CaptureStderr();
    // Caught by hand because the exact message is compared, and EXPECT_THROW would check just the
    // type.
    try {
        install_overlay_matching(runtime, function_f);
        ADD_FAILURE() << "no error";
    } catch (const kestle::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write overlay dump: " + (folder / "file" / "overlay_09A5A580.bin").string());
    }
    (void)::testing::internal::GetCapturedStderr();
}

TEST_F(OverlayLifeCycleTest, AFailedDumpLeavesTheOldOneWhole) {
    const fs::path dumps = folder / "dumps";
    fs::create_directories(dumps);
    const fs::path file = dumps / "overlay_09A5A580.bin";
    std::ofstream(file) << "old dump";
    ::setenv("ZORVIK_DUMP_OVERLAYS", dumps.c_str(), 1);
    place(image("lost_task", 0x66));
    for (const char* step : {"write", "sync", "rename"}) {
        // The callback returns false for the chosen step and true for the others. With "sync", for
        // example, the write goes through and the failure comes before the rename.
        vosk::platform::set_atomic_write_fault(
            [step](std::string_view at, const fs::path&) { return at != std::string_view(step); });
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(install_overlay_matching(runtime, function_f), kestle::Error) << step;
        (void)::testing::internal::GetCapturedStdout();
        (void)::testing::internal::GetCapturedStderr();
        // Needed between rounds: a remembered miss is not dumped again, so the next round would
        // not throw.
        forget_unmatched_overlays();
        EXPECT_EQ(read_file(file), "old dump") << step;
        // One entry means that the old dump is alone in the folder and no temporary file was left
        // behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dumps), fs::directory_iterator()), 1) << step;
    }
    // Removes the fault so that later writes work normally.
    vosk::platform::set_atomic_write_fault({});
}

// Of two libraries made from the same image, the first in file order wins.
class EqualLibrariesTest : public OverlayTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EqualLibrariesTest, TheFirstInFileOrderIsInstalled) {
    const bool twin_first = GetParam();
    add_library("overlay_fixture_task", twin_first ? "b_fixture.so" : "a_fixture.so");
    add_library("overlay_twin_task", twin_first ? "a_twin.so" : "b_twin.so");
    ::testing::internal::CaptureStdout();
    install_overlay_support(runtime);
    // Placed in both rounds, since the twin library was made from these same bytes and matches
    // them equally well.
    place(fixture_image);
    call(function_f);
    const std::vector<std::string> out = lines_of(::testing::internal::GetCapturedStdout());
    // The first line is the corpora count and the second the installation. A third would mean that
    // both libraries had been installed.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], std::string("[overlay] installed ") + (twin_first ? "twin_task" : "fixture_task") +
                          " (2 KiB) at 0x09A5A580");
    kestle::RuntimeInspector inspect(runtime);
    EXPECT_EQ(inspect.entry_name(function_f), twin_first ? "recomp_unit_twin_unit_0000" : "recomp_unit_fixture_unit_0000");
}

// Runs both orders, so neither library can win by its module name or by the order in which the
// test copies the files.
INSTANTIATE_TEST_SUITE_P(Order, EqualLibrariesTest, ::testing::Bool());

}  // namespace
}  // namespace zorvik::testing
