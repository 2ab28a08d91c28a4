/*
 * Checks ArchiveView, which answers reads at any offset of an archive whose entries may be
 * replaced, patched or moved. A Resolution names the files and patches, FileOverlay turns it into
 * contents and sizes, Layout turns the sizes into a new directory, and the view joins these with
 * the disc's bytes. The overlay in turn asks the view for original entries, so the two refer to
 * each other. Most checks read the served archive back, decipher entries under their served starts
 * and compare them with plain content.
 */
#include "profiles/zorvik/mods/archive_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "profiles/zorvik/mods/entry_cipher.h"
#include "tests/profiles/zorvik/mods/archive_writer.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
namespace vrel = zorvik::mods::vrel;
using vosk::testing::ArchiveEntry;
using vosk::testing::pattern_bytes;
using vosk::testing::with_magic;
using zorvik::mods::FileOverlay;
using zorvik::mods::Resolution;

namespace {

std::vector<std::uint8_t> padded(std::vector<std::uint8_t> bytes, std::uint64_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// The lambdas held by view and overlay capture the fixture, so archive and disc are declared ahead
// of them and outlive them.
class View : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        vrel::set_plain_archive(GetParam());
        if (!GetParam()) vosk::testing::install_synthetic_cipher();
        // With one directory sector the starts are 1, 3, 5, 6, 9, 11 and 13, and the total is 15.
        entries = {
            {pattern_bytes(3000, 1)},                          // 0: two sectors
            {with_magic("~SCE", pattern_bytes(2500, 2))},      // 1: verbatim
            {pattern_bytes(2048, 3), true},                    // 2
            {pattern_bytes(5000, 4), true},                    // 3: three sectors, exact size
            {with_magic("PSMF", pattern_bytes(4096, 5))},      // 4: verbatim
            {pattern_bytes(700, 6), false, 1},                 // 5: two sectors
            {pattern_bytes(2049, 7)},                          // 6
        };
        archive = vosk::testing::write_archive(entries);
        disc = *vrel::Directory::parse(std::span(archive.bytes).first(2048), archive.bytes.size());
        view = std::make_unique<vrel::ArchiveView>(disc, [this](std::uint64_t offset, std::span<std::uint8_t> out) {
            // The offset is checked first because the subtraction below would wrap around for one
            // past the end.
            if (offset >= archive.bytes.size()) return std::uint64_t{0};
            const std::size_t n = std::min<std::size_t>(out.size(), archive.bytes.size() - offset);
            std::memcpy(out.data(), archive.bytes.data() + offset, n);
            return std::uint64_t{n};
        });
        // The overlay works from the disc's state: its sizes come from the parsed directory, not
        // from the layout being served.
        overlay = std::make_unique<FileOverlay>(FileOverlay::Game{
            [this](std::uint32_t e) { return view->original(e); },
            [this](std::uint32_t e) { return disc.size(e); },
            [](std::uint32_t, vrel::PatchTarget& file, const fs::path& patch) {
                return vrel::apply_patch(file, patch);
            }});
    }

    // Applies a resolution the way the serving layer will.
    void serve(const Resolution& r) {
        // The order matters: sizes() depends on the resolution just set, and the layout is built
        // from those sizes. Building from disc each time keeps an earlier resolution's growth from
        // adding up.
        overlay->set(r);
        auto layout = std::make_shared<const vrel::Layout>(vrel::Layout::build(disc, overlay->sizes()));
        served = layout;
        view->set(layout, overlay.get());
    }

    fs::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        vosk::testing::write_test_file(folder / name, std::string(bytes.begin(), bytes.end()));
        return folder / name;
    }

    // The whole served archive, read in pieces of an awkward size.
    std::vector<std::uint8_t> read_all(std::size_t piece, std::vector<std::uint32_t>* touched = nullptr) {
        std::vector<std::uint8_t> out(view->size());
        for (std::uint64_t at = 0; at < out.size(); at += piece) {
            const std::size_t n = std::min<std::size_t>(piece, out.size() - at);
            // The buffer starts as zeros, so a short read could pass for padding if the count were
            // not checked.
            EXPECT_EQ(view->read(at, std::span(out.data() + at, n), touched), n);
        }
        return out;
    }

    // An entry of a served archive, deciphered as the game would.
    std::vector<std::uint8_t> plain_entry(const std::vector<std::uint8_t>& bytes, const vrel::Directory& dir,
                                          std::uint32_t e) {
        // The start sector goes into the cipher, so dir must be the directory these bytes were
        // served with. For an entry without a pair the result includes its padding.
        const std::size_t at = std::size_t{dir.starts[e]} * 2048;
        std::vector<std::uint8_t> out(bytes.begin() + at, bytes.begin() + at + dir.size(e));
        if (!vrel::verbatim_magic(out)) vrel::decrypt(out, dir.starts[e], 0);
        return out;
    }

    vosk::testing::TempFolder folder;
    std::vector<ArchiveEntry> entries;
    vosk::testing::Archive archive;
    vrel::Directory disc;
    std::unique_ptr<vrel::ArchiveView> view;
    std::unique_ptr<FileOverlay> overlay;
    std::shared_ptr<const vrel::Layout> served;
};

TEST_P(View, WithoutALayoutReadsTheDiscAsItIs) {
    EXPECT_EQ(view->size(), archive.bytes.size());
    EXPECT_EQ(read_all(1000), archive.bytes);
    std::vector<std::uint8_t> out(10);
    EXPECT_EQ(view->read(archive.bytes.size() - 4, out), 4u);
}

TEST_P(View, AfterGrowthMovedEntriesDecipherToTheDiscsBytes) {
    Resolution r;
    // 8182 bytes take 4 sectors where entry 0 had 2, so entry 1 goes from sector 3 to 5. Because
    // the start goes into the cipher, a moved entry that is not verbatim has to be enciphered anew
    // for its new place.
    const std::vector<std::uint8_t> bigger = pattern_bytes(4 * 2048 - 10, 50);  // 2 sectors more
    r.files[0] = {"grow", file("e0", bigger)};
    serve(r);
    ASSERT_TRUE(served->moved(disc));
    EXPECT_EQ(view->size(), archive.bytes.size() + 2 * 2048);

    // 777 cuts across sectors, 2048 matches them, and 65536 takes the whole 34816 bytes in one
    // read.
    for (std::size_t piece : {777u, 2048u, 65536u}) {
        std::vector<std::uint32_t> touched;
        const std::vector<std::uint8_t> bytes = read_all(piece, &touched);
        const auto dir = vrel::Directory::parse(std::span(bytes).first(2048), bytes.size());
        ASSERT_TRUE(dir) << piece;
        EXPECT_EQ(dir->starts, served->directory.starts);
        EXPECT_EQ(plain_entry(bytes, *dir, 0), padded(bigger, 4 * 2048));
        for (std::uint32_t e = 1; e < entries.size(); ++e) {
            EXPECT_EQ(plain_entry(bytes, *dir, e), view->original(e)) << "entry " << e << " piece " << piece;
        }
        // Verbatim entries are served byte for byte.
        const std::size_t from = std::size_t{dir->starts[1]} * 2048;
        const std::size_t disc_from = std::size_t{disc.starts[1]} * 2048;
        EXPECT_TRUE(std::equal(bytes.begin() + from, bytes.begin() + from + 4096, archive.bytes.begin() + disc_from));
        EXPECT_FALSE(touched.empty());
        // Entries that merely moved must not be reported, just the one whose content was replaced.
        for (std::uint32_t e : touched) EXPECT_EQ(e, 0u);
    }
}

TEST_P(View, ReplacementsAreEncipheredUnderTheirServedStartUnlessVerbatim) {
    Resolution r;
    // The magic makes this replacement verbatim although the disc's entry 3 is not: the choice
    // follows the served content.
    const std::vector<std::uint8_t> movie = with_magic("PSMF", pattern_bytes(3000, 8));
    const std::vector<std::uint8_t> small = pattern_bytes(100, 9);
    r.files[3] = {"movie", file("e3", movie)};
    r.files[5] = {"small", file("e5", small)};
    serve(r);
    const std::vector<std::uint8_t> bytes = read_all(4096);
    const std::size_t at3 = std::size_t{served->directory.starts[3]} * 2048;
    EXPECT_TRUE(std::equal(movie.begin(), movie.end(), bytes.begin() + at3));
    EXPECT_EQ(served->directory.size(3), movie.size());

    // The whole span of a short replacement is served, zero padding enciphered too.
    const std::size_t at5 = std::size_t{served->directory.starts[5]} * 2048;
    // Entry 5 has no pair, so the directory cannot tell that 100 bytes are content. A reader
    // deciphers all 4096, and the other 3996 must come out as zeros.
    std::vector<std::uint8_t> span(bytes.begin() + at5, bytes.begin() + at5 + served->directory.span(5));
    vrel::decrypt(span, served->directory.starts[5], 0);
    std::vector<std::uint8_t> expected = small;
    expected.resize(span.size(), 0);
    EXPECT_EQ(span, expected);
    EXPECT_EQ(served->padded.at(5), small.size());

    // Pieces of the two replacements read by turns give the same bytes.
    for (std::uint64_t rel : {1000u, 0u, 2000u}) {
        for (std::size_t at : {at3, at5}) {
            std::vector<std::uint8_t> piece(48);
            ASSERT_EQ(view->read(at + rel, piece), piece.size());
            EXPECT_TRUE(std::equal(piece.begin(), piece.end(), bytes.begin() + at + rel)) << at << "+" << rel;
        }
    }

    // A replacement that shrank after the layout was made is served with zeros.
    file("e5", {1, 2});
    // Just the file has changed; the layout still counts 100 bytes for it. The missing 98 have to
    // become zeros instead of making the read short.
    view->set(served, overlay.get());
    std::vector<std::uint8_t> shrunk(served->directory.span(5));
    ASSERT_EQ(view->read(at5, shrunk), shrunk.size());
    vrel::decrypt(shrunk, served->directory.starts[5], 0);
    std::vector<std::uint8_t> expected_shrunk(shrunk.size(), 0);
    expected_shrunk[0] = 1;
    expected_shrunk[1] = 2;
    EXPECT_EQ(shrunk, expected_shrunk);
}

TEST_P(View, PatchedEntriesAreServedPatched) {
    Resolution r;
    std::string patch;
    // A patch block is an offset, a length and then the data, with both numbers as little-endian
    // 32-bit words. This one puts 3 bytes at offset 10.
    for (std::uint32_t v : {10u, 3u}) {
        for (int i = 0; i < 4; ++i) patch += static_cast<char>(v >> (8 * i));
    }
    patch += "new";
    vosk::testing::write_test_file(folder / "p", patch);
    r.patches[2] = {{"p", folder / "p"}};
    serve(r);
    EXPECT_FALSE(served->moved(disc));
    std::vector<std::uint32_t> touched;
    std::vector<std::uint8_t> out(disc.span(2) + 10);
    // The read begins at byte 10230, 10 ahead of entry 2, so one call covers the end of entry 1
    // and the patched entry.
    ASSERT_EQ(view->read(std::uint64_t{disc.starts[2]} * 2048 - 10, out, &touched), out.size());
    EXPECT_EQ(touched, (std::vector<std::uint32_t>{2}));
    // The 10 leading bytes are dropped first because decrypt is told that the data begins at
    // position 0 of the entry.
    std::vector<std::uint8_t> entry(out.begin() + 10, out.end());
    vrel::decrypt(entry, disc.starts[2], 0);
    std::vector<std::uint8_t> expected = entries[2].plain;
    std::memcpy(expected.data() + 10, "new", 3);
    EXPECT_EQ(entry, expected);
    // The 10 bytes before it are entry 1's, untouched.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, archive.bytes.begin() + disc.starts[2] * 2048 - 10));
}

TEST_P(View, ReadsStopAtTheEndOfTheServedArchive) {
    Resolution r;
    r.files[6] = {"m", file("e6", pattern_bytes(5000, 3))};
    serve(r);
    const std::uint64_t size = view->size();
    // Entry 6 grows from 2 sectors to 3 and is the last, so the archive's end moves but no entry's
    // start does.
    EXPECT_EQ(size, archive.bytes.size() + 2048);
    std::vector<std::uint8_t> out(5000);
    EXPECT_EQ(view->read(size, out), 0u);
    EXPECT_EQ(view->read(size + 100, out), 0u);
    // Adding the 5000 wanted bytes to this offset wraps around to 4989, so a bounds check on that
    // sum would let the read through.
    EXPECT_EQ(view->read(~std::uint64_t{0} - 10, out), 0u);
    EXPECT_EQ(view->read(size - 100, out), 100u);
    // A read from the directory into entry 0 in one call.
    std::vector<std::uint8_t> head(2048 + 300);
    ASSERT_EQ(view->read(0, head), head.size());
    // The directory must be the served one, with its total raised to 16, while entry 0 behind it
    // still has the disc's stored bytes.
    const auto encoded = served->directory.encode();
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), head.begin()));
    EXPECT_TRUE(std::equal(head.begin() + 2048, head.end(), archive.bytes.begin() + 2048));
}

TEST_P(View, ServedReplacementPiecesMatchTheWholeFile) {
    Resolution r;
    const std::vector<std::uint8_t> content = pattern_bytes(9000, 77);
    r.files[4] = {"m", file("e4", content)};
    serve(r);
    const std::uint64_t at = std::uint64_t{served->directory.starts[4]} * 2048;
    std::vector<std::uint8_t> whole(served->directory.span(4));
    ASSERT_EQ(view->read(at, whole), whole.size());
    // Pieces of 1 and 3 bytes make the cipher begin at positions of every alignment, and the last
    // pieces lie wholly in the padding.
    for (std::size_t piece : {1u, 3u, 1000u}) {
        std::vector<std::uint8_t> parts(whole.size());
        for (std::size_t i = 0; i < parts.size(); i += piece) {
            const std::size_t n = std::min(piece, parts.size() - i);
            view->read(at + i, std::span(parts.data() + i, n));
        }
        EXPECT_EQ(parts, whole) << piece;
    }
    vrel::decrypt(whole, served->directory.starts[4], 0);
    // The 9000 content bytes are compared; the other 1240 of the 5 sectors are padding.
    EXPECT_TRUE(std::equal(content.begin(), content.end(), whole.begin()));
}

// Blocks follow one another in the order given, with no header, count or sorting, so a later block
// may have a lower offset.
std::string patch_text(const std::vector<std::pair<std::uint32_t, std::string>>& blocks) {
    std::string out;
    auto word = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    for (const auto& [at, data] : blocks) {
        word(at);
        word(static_cast<std::uint32_t>(data.size()));
        out += data;
    }
    return out;
}

TEST_P(View, APatchedReplacementIsServedFromItsFileWithThePatchesLaidOver) {
    const std::vector<std::uint8_t> content = pattern_bytes(9000, 77);
    // The second block covers bytes 4090 to 4106, over the sector edge at 4096, and the third ends
    // on 8999, the last content byte. The second patch then turns "abc" into "aqc" and overwrites
    // 4095 and 4096, so applying the patches in the wrong order would show.
    const struct {
        const char* what;
        std::vector<std::string> patches;
    } cases[] = {
        {"blocks across pieces, the second patch over the first",
         {patch_text({{100, "abc"}, {4090, "across the sector"}, {8990, "to the end"}}),
          patch_text({{4095, "XY"}, {101, "q"}})}},
        {"a patch that makes the entry verbatim", {patch_text({{0, "~SCE"}})}},
    };
    for (const auto& c : cases) {
        Resolution r;
        r.files[4] = {"m", file("e4", content)};
        std::vector<std::uint8_t> expected = content;
        for (std::size_t i = 0; i < c.patches.size(); ++i) {
            const fs::path p = folder / ("p" + std::to_string(i));
            vosk::testing::write_test_file(p, c.patches[i]);
            r.patches[4].push_back({"m", p});
            vrel::apply_patch(expected, p);
        }
        serve(r);
        // A source means the content is still drawn from its file. Without this check, an overlay
        // that built the whole entry in memory would pass as well.
        ASSERT_TRUE(overlay->content(4)->source) << c.what;
        const std::uint64_t at = std::uint64_t{served->directory.starts[4]} * 2048;
        std::vector<std::uint8_t> whole(served->directory.span(4));
        ASSERT_EQ(view->read(at, whole), whole.size());
        for (std::size_t piece : {1u, 3u, 1000u}) {
            std::vector<std::uint8_t> parts(whole.size());
            for (std::size_t i = 0; i < parts.size(); i += piece)
                view->read(at + i, std::span(parts.data() + i, std::min(piece, parts.size() - i)));
            EXPECT_EQ(parts, whole) << c.what << ", pieces of " << piece;
        }
        // Once the patch puts the magic in the first four bytes, reads that begin far behind them
        // must also come out unenciphered.
        if (!vrel::verbatim_magic(expected)) vrel::decrypt(whole, served->directory.starts[4], 0);
        whole.resize(expected.size());
        EXPECT_EQ(whole, expected) << c.what;
    }
}

TEST_P(View, OriginalGivesTheDiscsPlainBytes) {
    // Without an exact size an entry is its whole span.
    EXPECT_EQ(view->original(0), padded(entries[0].plain, 4096));
    EXPECT_EQ(view->original(1), padded(entries[1].plain, 4096));
    EXPECT_EQ(view->original(3), entries[3].plain);  // its exact size
    // 7 is the place of the total among the starts, not an entry; like 100 it gives an empty
    // result.
    EXPECT_TRUE(view->original(7).empty());
    EXPECT_TRUE(view->original(100).empty());
}

INSTANTIATE_TEST_SUITE_P(StoredForms, View, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Plain" : "Enciphered"; });

// Resident memory of this process, and its peak since the last reset.
std::uint64_t status_bytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    // A line reads like "VmRSS:   1234 kB": stoull skips the blanks and stops at the unit, which
    // counts 1024 bytes. A key that is not found gives 0.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// The replaced entry has a pair, and 2 to the power of 30 still fits its 32-bit size word. The
// plain form keeps the file's zeros as zeros when served, so the patched bytes stand out.
TEST(ViewMemory, AGibibytePatchedReplacementIsServedInBoundedMemory) {
    vrel::set_plain_archive(true);
    vosk::testing::TempFolder folder;
    const auto archive = vosk::testing::write_archive({{pattern_bytes(3000, 1)}, {pattern_bytes(2048, 2), true}});
    const vrel::Directory disc = *vrel::Directory::parse(std::span(archive.bytes).first(2048), archive.bytes.size());
    vrel::ArchiveView view(disc, [&](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset >= archive.bytes.size()) return std::uint64_t{0};
        const std::size_t n = std::min<std::size_t>(out.size(), archive.bytes.size() - offset);
        std::memcpy(out.data(), archive.bytes.data() + offset, n);
        return std::uint64_t{n};
    });
    FileOverlay overlay(FileOverlay::Game{[&](std::uint32_t e) { return view.original(e); },
                                          [&](std::uint32_t e) { return disc.size(e); },
                                          [](std::uint32_t, vrel::PatchTarget& file, const fs::path& patch) {
                                              return vrel::apply_patch(file, patch);
                                          }});
    // A sparse gibibyte of zeros, patched at its start, across a read's
    // edge in the middle and at its end.
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    constexpr std::size_t kRead = 1 << 20;
    const fs::path big = folder / "big.bin";
    vosk::testing::write_test_file(big, "");
    fs::resize_file(big, kGiB);
    // Reads are 1 MiB long and counted from the entry's start, so 512 MiB is an edge between two
    // of them: "mi" comes from one read and "ddle" from the next.
    const std::vector<std::pair<std::uint32_t, std::string>> blocks = {
        {0, "head"}, {kGiB / 2 - 2, "middle"}, {kGiB - 3, "end"}};
    vosk::testing::write_test_file(folder / "p", patch_text(blocks));
    Resolution r;
    r.files[1] = {"m", big};
    r.patches[1] = {{"m", folder / "p"}};
    overlay.set(r);
    const auto layout = std::make_shared<const vrel::Layout>(vrel::Layout::build(disc, overlay.sizes()));
    view.set(layout, &overlay);

    // The baseline is taken before the read buffer exists, so that buffer's 1 MiB counts towards
    // the limit.
    const std::uint64_t before = status_bytes("VmRSS");
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // restarts the peak
    const std::uint64_t at = std::uint64_t{layout->directory.starts[1]} * 2048;
    std::vector<std::uint8_t> piece(kRead);
    std::map<std::uint64_t, std::uint8_t> set_bytes;
    for (std::uint64_t rel = 0; rel < kGiB; rel += kRead) {
        ASSERT_EQ(view.read(at + rel, piece), piece.size());
        // Nearly all bytes are zero, so they are tested eight at a time. The piece length is a
        // multiple of 8, so the last word stays inside it.
        for (std::size_t i = 0; i < piece.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, piece.data() + i, 8);
            if (word == 0) continue;
            for (std::size_t k = i; k < i + 8; ++k)
                if (piece[k]) set_bytes[rel + k] = piece[k];
        }
    }
    // VmHWM is a high-water mark, so memory that was freed again during the reads still counts.
    const std::uint64_t added = status_bytes("VmHWM") - before;
    std::map<std::uint64_t, std::uint8_t> expected;
    for (const auto& [offset, data] : blocks)
        for (std::size_t i = 0; i < data.size(); ++i) expected[offset + i] = static_cast<std::uint8_t>(data[i]);
    // The map holds every nonzero byte read, so a stray byte fails the test just as a missing one
    // does.
    EXPECT_EQ(set_bytes, expected);
    EXPECT_LT(added, std::uint64_t{64} << 20) << "added " << (added >> 20) << " MiB";
    // The flag is shared by the whole process and would otherwise stay on plain after this test.
    vrel::set_plain_archive(false);
}

}  // namespace
