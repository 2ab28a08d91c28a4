/*
 * Builds ParamSfo tables, serializes them and checks the bytes at fixed offsets, then parses them
 * back. A file is a 20-byte header, a 16-byte record per entry, the key table and the data table.
 * The malformed cases start from one small valid file and damage single fields, so the offsets
 * used there depend on the layout that serialize produces. The last tests pin down what parse
 * tolerates and how setters and accessors treat length and format.
 */
#include "profiles/zorvik/savedata/param_sfo.h"

#include <gtest/gtest.h>

#include "tests/profiles/zorvik/savedata/save_test_support.h"

namespace zorvik::savedata {
namespace {

using test::le32;

// The keys are set out of order on purpose, with TITLE first: the file has to list them sorted.
ParamSfo eight_key_table() {
    ParamSfo sfo;
    sfo.set_string("TITLE", "Game", 128);
    sfo.set_string("CATEGORY", "MS", 4);
    sfo.set_integer("PARENTAL_LEVEL", 5);
    sfo.set_string("SAVEDATA_DETAIL", "detail", 1024);
    sfo.set_string("SAVEDATA_DIRECTORY", "TQRZ04172", 64);
    sfo.set_binary("SAVEDATA_FILE_LIST", std::vector<std::uint8_t>(3168, 0), 3168);
    sfo.set_binary("SAVEDATA_PARAMS", std::vector<std::uint8_t>(128, 0), 128);
    sfo.set_string("SAVEDATA_TITLE", "Slot", 128);
    return sfo;
}

TEST(ParamSfo, EightKeysOfASaveLayOutAtTheirKnownOffsets) {
    const ParamSfo sfo = eight_key_table();
    const auto bytes = sfo.serialize();
    ASSERT_EQ(bytes.size(), 4912u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x00, 'P', 'S', 'F', 0x01, 0x01, 0x00, 0x00}));
    // The key table follows the header and eight records: 20 + 8 * 16 = 148. The keys with their
    // NULs take 115 bytes, which ends at 263 and is padded to 264 for the data table.
    EXPECT_EQ(le32(bytes, 8), 148u);
    EXPECT_EQ(le32(bytes, 12), 264u);
    EXPECT_EQ(le32(bytes, 16), 8u);

    // The length of a text includes its NUL, so "MS" has 3. The next entry starts after the
    // reserved length, not the used one: 272 + 1024 = 1296.
    struct Expected {
        const char* key;
        std::uint64_t offset;
        std::uint32_t length;
        std::uint32_t max_length;
    };
    const Expected expected[] = {
        {"CATEGORY", 264, 3, 4},           {"PARENTAL_LEVEL", 268, 4, 4},
        {"SAVEDATA_DETAIL", 272, 7, 1024}, {"SAVEDATA_DIRECTORY", 1296, 10, 64},
        {"SAVEDATA_FILE_LIST", 1360, 3168, 3168}, {"SAVEDATA_PARAMS", 4528, 128, 128},
        {"SAVEDATA_TITLE", 4656, 5, 128},  {"TITLE", 4784, 5, 128},
    };
    // Follows the packed key table: each key moves it on by its length and one NUL.
    std::uint32_t key_offset = 0;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(sfo.data_offset(e.key), e.offset);
        const std::size_t record = 20 + 16 * i;
        EXPECT_EQ(bytes[record] | bytes[record + 1] << 8, int(key_offset));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 148 + key_offset), e.key);
        EXPECT_EQ(le32(bytes, record + 4), e.length);
        EXPECT_EQ(le32(bytes, record + 8), e.max_length);
        // Records hold offsets relative to the data table, while data_offset counts from the start
        // of the file.
        EXPECT_EQ(le32(bytes, record + 12) + 264u, e.offset);
        key_offset += std::uint32_t(std::string(e.key).size() + 1);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 264), "MS");
    EXPECT_EQ(le32(bytes, 268), 5u);
    EXPECT_EQ(sfo.data_offset("ABSENT"), std::nullopt);

    const auto parsed = ParamSfo::parse(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->entries(), sfo.entries());
    EXPECT_EQ(parsed->serialize(), bytes);
}

TEST(ParamSfo, EmptyTableIsTheBareHeader) {
    const auto bytes = ParamSfo().serialize();
    // With no entries both tables start right behind the header, so both offsets are 20.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 'P', 'S', 'F', 1, 1, 0, 0, 20, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0}));
    const auto parsed = ParamSfo::parse(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->entries().empty());
}

// A one-entry file: header, one index record, key "K" and four data bytes.
std::vector<std::uint8_t> one_entry_file() {
    ParamSfo sfo;
    sfo.set_binary("K", {1, 2, 3, 4}, 4);
    return sfo.serialize();  // key table at 36, data table at 40, 44 bytes
}

// The four bytes must already exist in the vector; nothing is made larger here.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

TEST(ParamSfo, MalformedFilesGiveNoTable) {
    // Each case damages a fresh copy. Offsets 8, 12 and 16 hold the key table, the data table and
    // the count; the record has its key offset at 20, the data length at 24, the reserved length
    // at 28 and the data offset at 32. A count of 3 needs 68 bytes where the file has 44, and
    // 0x10000000 records of 16 bytes wrap to 0 in 32 bits.
    struct Case {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>&);
    };
    const Case cases[] = {
        {"shorter than the header", [](std::vector<std::uint8_t>& b) { b.resize(19); }},
        {"wrong magic", [](std::vector<std::uint8_t>& b) { b[1] = 'Q'; }},
        {"exactly a header claiming one entry", [](std::vector<std::uint8_t>& b) { b.resize(20); }},
        {"count beyond the file", [](std::vector<std::uint8_t>& b) { put32(b, 16, 3); }},
        {"count that wraps in 32 bits", [](std::vector<std::uint8_t>& b) { put32(b, 16, 0x10000000); }},
        {"data longer than reserved", [](std::vector<std::uint8_t>& b) { put32(b, 24, 5); }},
        {"data longer than reserved, all inside the file",
         [](std::vector<std::uint8_t>& b) {
             // With the extra byte all five data bytes lie inside the file, so only the comparison
             // with the reserved length can refuse it.
             b.push_back(0);
             put32(b, 24, 5);
         }},
        {"data past the end", [](std::vector<std::uint8_t>& b) { put32(b, 32, 4); }},
        {"key at the end", [](std::vector<std::uint8_t>& b) { put32(b, 8, 44); }},
        // Each of these lands back on the real key or data when summed in 32 bits.
        {"key offset that wraps in 32 bits",
         [](std::vector<std::uint8_t>& b) {
             // In 32 bits 0xFFFFFFFF + 37 gives 36, the place of the real key.
             put32(b, 8, 0xFFFFFFFF);
             b[20] = 37;
         }},
        {"data offset that wraps in 32 bits",
         [](std::vector<std::uint8_t>& b) {
             // In 32 bits 0xFFFFFFF0 + 0x38 gives 40, the place of the real data.
             put32(b, 12, 0xFFFFFFF0);
             put32(b, 32, 0x38);
         }},
        {"data length that wraps in 32 bits",
         [](std::vector<std::uint8_t>& b) {
             // Both lengths are raised together, so the check against the reserved length passes.
             // In 32 bits the end would be 40 + 0xFFFFFFFF = 39, which looks as if it were inside
             // the file.
             put32(b, 24, 0xFFFFFFFF);
             put32(b, 28, 0xFFFFFFFF);
         }},
    };
    // The undamaged file must parse, or the refusals below would prove nothing.
    ASSERT_TRUE(ParamSfo::parse(one_entry_file()));
    for (const Case& c : cases) {
        auto bytes = one_entry_file();
        c.damage(bytes);
        EXPECT_FALSE(ParamSfo::parse(bytes)) << c.what;
    }
}

TEST(ParamSfo, LenientPartsOfTheLayout) {
    auto bytes = one_entry_file();
    bytes[4] = 9;  // another version
    ASSERT_TRUE(ParamSfo::parse(bytes));

    // A key running to the end of the input without a NUL ends there.
    auto unterminated = one_entry_file();
    put32(unterminated, 8, 41);  // the key starts inside the data: bytes 2, 3, 4
    const auto table = ParamSfo::parse(unterminated);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->entries().contains(std::string("\x02\x03\x04")));

    // Two records of one key: the later one wins.
    ParamSfo two;
    two.set_binary("A", {1}, 4);
    two.set_binary("B", {2}, 4);
    auto dup = two.serialize();
    dup[20 + 16] = 0;  // the second record's key offset points at "A"
    const auto merged = ParamSfo::parse(dup);
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->entries().size(), 1u);
    // The value comes from the record that was "B", under the key of the first one.
    EXPECT_EQ(*merged->binary("A"), std::vector<std::uint8_t>{2});
}

TEST(ParamSfo, SettersCutAndAccessorsKeepToTheirFormat) {
    ParamSfo sfo;
    sfo.set_string("S", std::string(200, 'x'), 128);
    EXPECT_EQ(sfo.entries().at("S").data.size(), 128u);
    // The cut leaves room for the terminator: 127 characters and a NUL fill the 128 bytes.
    EXPECT_EQ(sfo.string("S"), std::string(127, 'x'));
    sfo.set_binary("B", std::vector<std::uint8_t>(10, 7), 4);
    EXPECT_EQ(sfo.binary("B")->size(), 4u);
    // Each accessor answers only for its own format. Asked for another, it gives an empty result
    // rather than converting the bytes.
    EXPECT_EQ(sfo.string("B"), std::nullopt);
    sfo.set_integer("I", 0x01020304);
    EXPECT_EQ(sfo.integer("I"), 0x01020304u);
    EXPECT_EQ(sfo.string("I"), std::nullopt);
    EXPECT_EQ(sfo.binary("S"), nullptr);

    // Texts stop at their first NUL; short integers are no integer.
    ParamSfo raw;
    // T is set first but N sorts before it, so the record at 20 is N's and the one at 36 is T's.
    // The format is in bytes 2 and 3 of a record.
    raw.set_binary("T", {'A', 'B', 0, 'C', 'D', 0}, 8);
    raw.set_binary("N", {1, 2, 3}, 4);
    auto raw_bytes = raw.serialize();
    raw_bytes[20 + 3] = 0x04;  // N's format becomes integer
    raw_bytes[20 + 16 + 2] = 0x04;
    raw_bytes[20 + 16 + 3] = 0x02;  // T's format becomes text
    const auto parsed = ParamSfo::parse(raw_bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string("T"), "AB");
    // Three bytes are too few for a 32-bit integer, even though the format now says it is one.
    EXPECT_EQ(parsed->integer("N"), std::nullopt);
}

}  // namespace
}  // namespace zorvik::savedata
