// Reading a synthetic 200 MB enciphered archive through the archive view in
// 64 KiB pieces, as the game's file reads do: straight from the disc, and
// after an early entry grew so that every later one is re-enciphered.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "profiles/zorvik/mods/archive_view.h"
#include "profiles/zorvik/mods/entry_cipher.h"
#include "tests/profiles/zorvik/mods/archive_writer.h"
#include "tests/support/temp_folder.h"

namespace vrel = zorvik::mods::vrel;

namespace {

constexpr std::size_t kPiece = 64 * 1024;

struct Fixture {
    // The cipher is chosen and installed before the archive is written, so the bytes and the
    // directory parsed from them follow the same setting.
    Fixture() {
        vrel::set_plain_archive(false);
        vosk::testing::install_synthetic_cipher();
        std::vector<vosk::testing::ArchiveEntry> entries;
        for (std::uint32_t i = 0; i < 200; ++i) entries.push_back({vosk::testing::pattern_bytes(1000 * 1000 + i, i)});
        archive = vosk::testing::write_archive(entries);
        disc = *vrel::Directory::parse(std::span(archive.bytes).first(2048), archive.bytes.size());
        // 1,010,240 bytes against the 1,000,001 of the entry written with i = 1, so the
        // replacement is 10,239 bytes longer.
        const auto bigger = vosk::testing::pattern_bytes(1000 * 1000 + 5 * 2048, 7);
        vosk::testing::write_test_file(folder / "grown", std::string(bigger.begin(), bigger.end()));
    }

    std::unique_ptr<vrel::ArchiveView> view() {
        // The reader borrows this fixture's bytes, so a view must not outlive it.
        return std::make_unique<vrel::ArchiveView>(disc, [this](std::uint64_t offset, std::span<std::uint8_t> out) {
            // Tested first because the unsigned subtraction below would wrap past the end. A 64
            // KiB read 100 bytes before the end copies and returns 100.
            if (offset >= archive.bytes.size()) return std::uint64_t{0};
            const std::size_t n = std::min<std::size_t>(out.size(), archive.bytes.size() - offset);
            std::memcpy(out.data(), archive.bytes.data() + offset, n);
            return std::uint64_t{n};
        });
    }

    vosk::testing::TempFolder folder;
    vosk::testing::Archive archive;
    vrel::Directory disc;
};

// Built once on first use and shared, since generating some 200 MB per benchmark would be slow.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void read_archive(benchmark::State& state, bool grown) {
    Fixture& f = fixture();
    auto view = f.view();
    // The overlay reads originals through the view, and the view is later handed the overlay's
    // address, so both must stay alive throughout the loop.
    zorvik::mods::FileOverlay overlay(zorvik::mods::FileOverlay::Game{
        [&](std::uint32_t e) { return view->original(e); }, [&](std::uint32_t e) { return f.disc.size(e); }, {}});
    if (grown) {
        zorvik::mods::Resolution r;
        r.files[1] = {"bench", f.folder / "grown"};
        overlay.set(r);
        // The layout is built from the overlay's sizes, so the replacement has to be set before
        // this line.
        view->set(std::make_shared<const vrel::Layout>(vrel::Layout::build(f.disc, overlay.sizes())), &overlay);
    }
    std::vector<std::uint8_t> piece(kPiece);
    std::uint64_t total = 0;
    for (auto _ : state) {
        for (std::uint64_t at = 0; at < view->size(); at += kPiece) {
            // Sums the returned counts instead of kPiece, because the last piece can be short.
            total += view->read(at, piece);
            benchmark::DoNotOptimize(piece.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void BM_ArchiveFromDisc(benchmark::State& state) { read_archive(state, false); }
void BM_ArchiveAfterGrowth(benchmark::State& state) { read_archive(state, true); }

BENCHMARK(BM_ArchiveFromDisc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveAfterGrowth)->Unit(benchmark::kMillisecond);

}  // namespace
