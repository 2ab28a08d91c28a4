/*
 * Checks sha256_bytes and sha256_file against fixed digests and against the system's sha256sum,
 * which must therefore be on the path. The same random bytes are hashed from memory and from a
 * file, so both routes have to agree with the tool and with each other. Files that cannot be read
 * must throw.
 */
#include "runtime/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "tests/support/temp_folder.h"

namespace kestle {
namespace {

std::string sha256_of_text(const std::string& text) {
    return sha256_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The digest the system's sha256sum prints for a file.
std::string reference_digest(const std::filesystem::path& file) {
    // The quotes keep a path with spaces together as one argument.
    const std::string command = "sha256sum -b '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "<popen failed>";
    char line[128] = {};
    // The hex digest is the first 64 characters; the file name after it is not read. If the tool
    // prints nothing, the result is short and the caller's length check reports it.
    const std::size_t n = std::fread(line, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(line, n);
}

TEST(Sha256Test, KnownDigests) {
    EXPECT_EQ(sha256_of_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_of_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the padding no longer fits the block and spills into a second one.
    EXPECT_EQ(sha256_of_text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256Test, MatchesSha256sumAcrossPaddingBoundaries) {
    const vosk::testing::TempFolder temp;
    const std::filesystem::path folder = temp.path();
    // The fixed seed makes a failing size fail again with the same bytes.
    std::mt19937 random(1234);
    // Padding adds at least 9 bytes to fill 64-byte blocks: 55 + 9 is exactly one block and 56
    // needs a second, just as 119 fills two and 120 needs a third.
    for (const std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1u << 20}) {
        std::vector<std::uint8_t> bytes(size);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
        const std::filesystem::path file = folder / ("input" + std::to_string(size));
        // The temporary stream closes at the end of this statement, so the data is flushed before
        // sha256sum opens the file.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::string expected = reference_digest(file);
        ASSERT_EQ(expected.size(), 64u) << expected;
        EXPECT_EQ(sha256_bytes(bytes), expected) << size;
        EXPECT_EQ(sha256_file(file), expected) << size;
    }
    std::filesystem::remove_all(folder);
}

TEST(Sha256Test, FileThatCannotBeOpenedThrows) {
    const vosk::testing::TempFolder temp;
    const std::filesystem::path missing = temp / "missing/none.bin";
    try {
        sha256_file(missing);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file for SHA-256: " + missing.string());
    }
    // A folder is no file to hash, not an empty input.
    EXPECT_THROW(sha256_file(temp.path()), Error);
}

}  // namespace
}  // namespace kestle
