/*
 * Loads shared libraries by path, looks up their symbols and checks the reason given when a load
 * fails. The fixture library exports a function that returns 42, and the tests call it through the
 * pointer they looked up, which shows more than a non-null handle would.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include "tests/support/temp_folder.h"

namespace vosk::platform {
namespace {

namespace fs = std::filesystem;
using AnswerFunction = int (*)();

// A missing symbol gives -1, so it shows up as a mismatch with 42 and not as a call through a null
// pointer.
int call_answer(void* library) {
    void* symbol = library_symbol(library, "vosk_fixture_answer");
    return symbol != nullptr ? reinterpret_cast<AnswerFunction>(symbol)() : -1;
}

TEST(DynamicLibraryTest, LoadsALibraryAndFindsItsExports) {
    LibraryLoadError error;
    void* library = load_library(FIXTURE_LIBRARY, &error);
    ASSERT_NE(library, nullptr) << error.detail;
    EXPECT_EQ(call_answer(library), 42);
    EXPECT_EQ(library_symbol(library, "vosk_fixture_not_exported"), nullptr);
    // On glibc a null handle passed straight to dlsym searches the whole program, so null has to
    // be turned away before that.
    EXPECT_EQ(library_symbol(nullptr, "vosk_fixture_answer"), nullptr);
    EXPECT_EQ(library_symbol(library, nullptr), nullptr);
}

TEST(DynamicLibraryTest, FailuresComeWithTheLoadersReason) {
    const vosk::testing::TempFolder temp;
    const fs::path folder = temp.path();
    const fs::path missing = folder / "missing.so";
    LibraryLoadError error;
    EXPECT_EQ(load_library(missing, &error), nullptr);
    EXPECT_NE(error.detail.find("missing.so"), std::string::npos) << error.detail;

    // Not a library at all.
    const fs::path text = folder / "text.so";
    // The temporary stream is destroyed at the end of this statement, so the text is on file
    // before the load reads it.
    std::ofstream(text) << "not a library\n";
    // Cleared so that the previous failure's text cannot satisfy the check below.
    error = {};
    EXPECT_EQ(load_library(text, &error), nullptr);
    EXPECT_FALSE(error.detail.empty());

    // Imports are bound at load time: a missing one fails the load itself.
    error = {};
    EXPECT_EQ(load_library(FIXTURE_LIBRARY_UNRESOLVED, &error), nullptr);
    EXPECT_NE(error.detail.find("vosk_fixture_symbol_nobody_defines"), std::string::npos) << error.detail;
    EXPECT_EQ(load_library(missing, nullptr), nullptr);
    fs::remove_all(folder);
}

TEST(DynamicLibraryTest, ABareFileNameIsTheFileInTheCurrentFolder) {
    const vosk::testing::TempFolder temp;
    const fs::path folder = temp.path();
    // A name that the system's library search would never find.
    fs::copy_file(FIXTURE_LIBRARY, folder / "vosk_relative_fixture.so");
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    LibraryLoadError error;
    // dlopen searches the system's library folders for a name without a slash, so the bare name
    // has to be turned into a path first.
    void* library = load_library("vosk_relative_fixture.so", &error);
    // The current folder belongs to the whole process. It is restored before the ASSERT_, which
    // could otherwise return with the later tests still in the temporary folder.
    fs::current_path(before);
    ASSERT_NE(library, nullptr) << error.detail;
    EXPECT_EQ(call_answer(library), 42);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vosk::platform
