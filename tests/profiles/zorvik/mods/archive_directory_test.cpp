/*
 * Checks that the directory of a data archive survives parsing and encoding unchanged, and that
 * layouts built from it move the right entries when sizes change. Test archives come from
 * write_archive, which hands back the start sectors along with the bytes, so results are compared
 * with known positions. The stored form and the cipher values are process-wide settings that
 * outlive a test, so they have to be set before an archive is written or parsed. The parameterised
 * directory tests run in both stored forms, while the layout tests use the plain one.
 */
#include "profiles/zorvik/mods/archive_directory.h"

#include <gtest/gtest.h>

#include "profiles/zorvik/mods/archive_layout.h"
#include "profiles/zorvik/mods/entry_cipher.h"
#include "tests/profiles/zorvik/mods/archive_writer.h"

namespace vrel = zorvik::mods::vrel;
using vosk::testing::ArchiveEntry;
using vosk::testing::pattern_bytes;
using vosk::testing::write_archive;

namespace {

class ArchiveDirectory : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        vrel::set_plain_archive(GetParam());
        // The cipher has to be in place before a test body calls write_archive, because that call
        // enciphers with the values in force.
        if (!GetParam()) vosk::testing::install_synthetic_cipher();
    }
};

// With one directory sector the starts are 1, 2, 3, 5, 8, 13, 17, 22, 22, 28, 35 and 43, and the
// total is 52; a second directory sector raises each by one. Entry 4 needs 3 sectors for its 6100
// bytes and gets 2 spare ones.
std::vector<ArchiveEntry> twelve_entries() {
    std::vector<ArchiveEntry> entries;
    for (std::uint32_t i = 0; i < 12; ++i) {
        entries.push_back({pattern_bytes(100 + i * 1500, i), i % 3 == 0, i == 4 ? 2u : 0u});
    }
    entries[7].plain.clear();  // an empty entry: two equal starts
    return entries;
}

std::span<const std::uint8_t> directory_bytes(const vosk::testing::Archive& a, std::uint32_t sectors = 1) {
    return std::span<const std::uint8_t>(a.bytes).first(std::size_t{sectors} * 2048);
}

TEST_P(ArchiveDirectory, ParsesWhatWasWrittenAndEncodesItByteForByte) {
    const auto archive = write_archive(twelve_entries(), 2);
    // The first word, 2 here, tells both where entry 0 starts and how many sectors the directory
    // takes.
    const auto dir = vrel::Directory::parse(directory_bytes(archive, 2), archive.bytes.size());
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->starts, archive.starts);
    EXPECT_EQ(dir->sectors, 2u);
    EXPECT_EQ(dir->entries(), 12u);
    EXPECT_EQ(dir->archive_bytes(), archive.bytes.size());
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs{{0, 100}, {3, 4600}, {6, 9100}, {9, 13600}};
    EXPECT_EQ(dir->exact_sizes, pairs);
    EXPECT_EQ(dir->encode(), std::vector<std::uint8_t>(archive.bytes.begin(), archive.bytes.begin() + 4096));

    EXPECT_TRUE(dir->has_exact_size(3));
    EXPECT_FALSE(dir->has_exact_size(4));
    EXPECT_EQ(dir->size(3), 4600u);
    // Without a pair the size falls back to the span: entry 4 reports 10240 bytes although 6100
    // were written.
    EXPECT_EQ(dir->size(4), dir->span(4));
    EXPECT_EQ(dir->span(4), (3u + 2u) * 2048u);
    EXPECT_EQ(dir->span(7), 0u);
    EXPECT_EQ(dir->entry_at(0), -1);  // inside the directory itself
    EXPECT_EQ(dir->entry_at(1), -1);
    EXPECT_EQ(dir->entry_at(2), 0);
    EXPECT_EQ(dir->entry_at(archive.starts[7]), 8);  // the empty entry is skipped
    EXPECT_EQ(dir->entry_at(archive.starts[5] + 1), 5);
    // The end sector, 53 here, answers with the entry count and not with -1.
    EXPECT_EQ(dir->entry_at(archive.starts.back()), 12);
}

TEST_P(ArchiveDirectory, RefusesInputThatIsNoDirectory) {
    const auto archive = write_archive(twelve_entries());
    const std::uint32_t total = archive.starts.back();
    std::vector<std::uint32_t> descending = archive.starts;
    // The starts now run 1, 2, 3, 2, which would give entry 2 a negative length.
    descending[3] = descending[2] - 1;
    // Without the 52, the word after 43 is filler and no start matches the archive's length in
    // sectors.
    std::vector<std::uint32_t> no_total(archive.starts.begin(), archive.starts.end() - 1);
    std::vector<std::uint32_t> past_total = archive.starts;
    past_total.back() = total + 1;
    // 512 words of 4 bytes take up the whole sector, so no total turns up inside the directory.
    std::vector<std::uint32_t> starts_fill_directory(512, 1);
    const std::vector<std::uint32_t> zero_first{0, 5, total};
    const auto two_sectors = write_archive(twelve_entries(), 2).bytes;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"2047 bytes", std::vector<std::uint8_t>(archive.bytes.begin(), archive.bytes.begin() + 2047)},
        {"first word 0", write_archive(twelve_entries(), 1, &zero_first).bytes},
        {"two sectors claimed, one given", std::vector<std::uint8_t>(two_sectors.begin(), two_sectors.begin() + 2048)},
        {"a start below the one before", write_archive(twelve_entries(), 1, &descending).bytes},
        {"no total", write_archive(twelve_entries(), 1, &no_total).bytes},
        {"a start past the total", write_archive(twelve_entries(), 1, &past_total).bytes},
        {"starts fill the directory", write_archive(twelve_entries(), 1, &starts_fill_directory).bytes},
    };
    for (const auto& c : cases) {
        // The 2047-byte case stays short, while archives written whole are cut to their first
        // sector.
        const std::size_t n = std::min<std::size_t>(c.bytes.size(), 2048);
        EXPECT_FALSE(vrel::Directory::parse(std::span(c.bytes).first(n), archive.bytes.size())) << c.what;
    }
}

// Pair indices must rise strictly and name an entry, and a size must lie between 1 and the entry's
// span. The first pair to break this stops the reading, even if a later one would be valid, as {4,
// 9} after {3, 0}.
TEST_P(ArchiveDirectory, ABadPairEndsTheListAndTheRestIsKeptAsTail) {
    const auto base = write_archive(twelve_entries());
    // Entry 2 runs from sector 3 to 5, so a size of 4096 is taken and 4097 is refused.
    const std::uint32_t span2 = (base.starts[3] - base.starts[2]) * 2048;
    const struct {
        const char* what;
        std::vector<std::uint32_t> pairs;
        std::size_t kept;
    } cases[] = {
        {"descending index", {2, 10, 5, 10, 4, 10}, 2},
        {"repeated index", {2, 10, 2, 11}, 1},
        {"zero size", {2, 10, 3, 0, 4, 9}, 1},
        {"size past the span", {2, span2 + 1}, 0},
        {"size of the whole span", {2, span2, 3, 1}, 2},
        {"index past the last entry", {11, 4, 12, 4}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> words = base.starts;
        words.insert(words.end(), c.pairs.begin(), c.pairs.end());
        const auto archive = write_archive(twelve_entries(), 1, &words);
        const auto dir = vrel::Directory::parse(directory_bytes(archive), archive.bytes.size());
        ASSERT_TRUE(dir) << c.what;
        EXPECT_EQ(dir->exact_sizes.size(), c.kept) << c.what;
        // The 13 starts and the kept pairs take 4 bytes a word: with 2 pairs kept, 2048 - 4 * (13
        // + 4) leaves 1980 bytes. Refused pairs stay in the tail because the encoding must give
        // them back.
        EXPECT_EQ(dir->tail.size(), 2048 - 4 * (base.starts.size() + 2 * c.kept)) << c.what;
        EXPECT_EQ(dir->encode(), std::vector<std::uint8_t>(archive.bytes.begin(), archive.bytes.begin() + 2048))
            << c.what;
    }
}

TEST_P(ArchiveDirectory, APairWithOnlyOneWordLeftInTheDirectoryIsNotRead) {
    // 509 starts then one word: the pair's second word would lie outside.
    std::vector<ArchiveEntry> entries(508, ArchiveEntry{pattern_bytes(10, 1)});
    // 508 one-sector entries give the starts 1 to 509, and three more words make 512, exactly one
    // sector. 0 and 10 form a full pair, and the last 1 is left over as 4 bytes of tail.
    auto words = write_archive(entries).starts;
    words.push_back(0);
    words.push_back(10);
    words.push_back(1);
    const auto archive = write_archive(entries, 1, &words);
    const auto dir = vrel::Directory::parse(directory_bytes(archive), archive.bytes.size());
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->exact_sizes.size(), 1u);
    EXPECT_EQ(dir->tail.size(), 4u);
    EXPECT_EQ(dir->encode(), std::vector<std::uint8_t>(archive.bytes.begin(), archive.bytes.begin() + 2048));
}

INSTANTIATE_TEST_SUITE_P(StoredForms, ArchiveDirectory, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Plain" : "Enciphered"; });

TEST(ArchiveDirectoryCipher, AnEncipheredArchiveNeedsTheCipherValues) {
    vrel::set_plain_archive(false);
    vosk::testing::install_synthetic_cipher();
    const auto archive = write_archive(twelve_entries());
    // The values are withdrawn after the archive is written, since writing needs them too.
    vrel::set_cipher_parameters(std::nullopt);
    EXPECT_FALSE(vrel::Directory::parse(directory_bytes(archive), archive.bytes.size()));
    vrel::set_plain_archive(true);  // read as plain, the enciphered words are no directory
    EXPECT_FALSE(vrel::Directory::parse(directory_bytes(archive), archive.bytes.size()));
}

TEST(EmptyDirectory, HasNoEntriesAndNoSize) {
    const vrel::Directory empty;
    EXPECT_EQ(empty.entries(), 0u);
    EXPECT_EQ(empty.archive_bytes(), 0u);
    EXPECT_EQ(empty.entry_at(5), -1);
}

// Sixteen entries of 4000 to 4015 bytes take 2 sectors each, so the starts run 1, 3, 5 up to 31
// and the total is 33. Entries 10 and 12 have exact sizes, so both kinds of entry can be tested.
class ArchiveLayout : public ::testing::Test {
protected:
    void SetUp() override {
        vrel::set_plain_archive(true);
        std::vector<ArchiveEntry> entries;
        for (std::uint32_t i = 0; i < 16; ++i) entries.push_back({pattern_bytes(4000 + i, i), i == 10 || i == 12});
        archive = write_archive(entries);
        disc = *vrel::Directory::parse(std::span(archive.bytes).first(2048), archive.bytes.size());
    }
    vosk::testing::Archive archive;
    vrel::Directory disc;
};

TEST_F(ArchiveLayout, WithoutNewSizesNothingMoves) {
    const vrel::Layout layout = vrel::Layout::build(disc, {});
    EXPECT_FALSE(layout.moved(disc));
    EXPECT_EQ(layout.directory.starts, disc.starts);
    EXPECT_EQ(layout.directory.exact_sizes, disc.exact_sizes);
    EXPECT_TRUE(layout.padded.empty());
    EXPECT_EQ(layout.directory.encode(), disc.encode());
}

TEST_F(ArchiveLayout, GrowthShiftsEveryLaterStart) {
    // Entry 10 has 2 sectors; 5 sectors of content need 3 more.
    const vrel::Layout layout = vrel::Layout::build(disc, {{10, 5 * 2048 - 7}, {3, 100}, {40, 1 << 20}});
    // 10233 bytes round up to 5 sectors, so entry 11 goes from sector 23 to 26. Entry 3 has no
    // pair and its 100 bytes fit, so it is noted for padding; 40 names no entry and has no effect.
    ASSERT_TRUE(layout.moved(disc));
    for (std::size_t i = 0; i <= 10; ++i) EXPECT_EQ(layout.directory.starts[i], disc.starts[i]) << i;
    for (std::size_t i = 11; i < disc.starts.size(); ++i) EXPECT_EQ(layout.directory.starts[i], disc.starts[i] + 3) << i;
    EXPECT_EQ(layout.directory.archive_bytes(), disc.archive_bytes() + 3 * 2048);
    EXPECT_EQ(layout.directory.size(10), 5u * 2048 - 7);  // its pair tells the new size
    EXPECT_EQ(layout.directory.size(12), disc.size(12));
    EXPECT_EQ(layout.padded, (std::map<std::uint32_t, std::uint64_t>{{3, 100}}));

    // Only the changed words differ in the encoded form.
    const auto before = disc.encode();
    const auto after = layout.directory.encode();
    ASSERT_EQ(after.size(), before.size());
    std::size_t differing_words = 0;
    for (std::size_t w = 0; w < before.size() / 4; ++w) {
        differing_words += !std::equal(before.begin() + 4 * w, before.begin() + 4 * w + 4, after.begin() + 4 * w);
    }
    EXPECT_EQ(differing_words, 6u + 1u);  // starts 11..16 and entry 10's size
}

TEST_F(ArchiveLayout, AShortReplacementWithoutAPairIsPadded) {
    const std::uint64_t span = disc.span(4);
    EXPECT_TRUE(vrel::Layout::build(disc, {{4, span}}).padded.empty());
    EXPECT_EQ(vrel::Layout::build(disc, {{4, span - 1}}).padded.at(4), span - 1);
    EXPECT_EQ(vrel::Layout::build(disc, {{4, 0}}).padded.at(4), 0u);
    // A one-byte-longer one grows by a sector and is padded within it.
    const vrel::Layout grown = vrel::Layout::build(disc, {{4, span + 1}});
    // 4097 bytes take 3 sectors, and the map keeps the content's real length so the rest of the
    // 6144 can be filled.
    EXPECT_EQ(grown.directory.span(4), span + 2048);
    EXPECT_EQ(grown.padded.at(4), span + 1);
}

TEST_F(ArchiveLayout, SameAsComparesStartsAndExactSizesOnly) {
    const vrel::Layout a = vrel::Layout::build(disc, {{3, 9000}});
    const vrel::Layout b = vrel::Layout::build(disc, {{3, 9000}, {5, 10}});  // 5 only padded
    const vrel::Layout c = vrel::Layout::build(disc, {{3, 9000 + 2048}});
    const vrel::Layout d = vrel::Layout::build(disc, {{10, 100}});
    // 9000 bytes take 5 sectors and 11048 take 6, so the starts after entry 3 differ between a and
    // c. In d no entry outgrows its span, but entry 10's pair changes from 4010 to 100.
    EXPECT_TRUE(a.same_as(b));
    EXPECT_FALSE(a.same_as(c));
    EXPECT_FALSE(d.same_as(vrel::Layout::build(disc, {})));  // a told size changed
}

TEST_F(ArchiveLayout, SizesTheDirectoryCannotStateKeepTheDiscSpan) {
    const std::uint64_t huge = std::uint64_t{1} << 40;
    const vrel::Layout layout = vrel::Layout::build(disc, {{10, huge}, {3, huge}});
    // 2 to the power of 40 does not fit the 32-bit size word of entry 10's pair. Its size then
    // becomes the 4096-byte span, not the 4010 bytes the disc states.
    EXPECT_FALSE(layout.moved(disc));
    EXPECT_EQ(layout.directory.size(10), disc.span(10));
    EXPECT_TRUE(layout.padded.empty());
}

}  // namespace
