#pragma once

// Save folders on a temporary memory stick, snapshots built by hand, and an
// in-memory cloud file whose reads and writes a test can make misbehave.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/zorvik/cloud/snapshot.h"
#include "profiles/zorvik/cloud/transport.h"
#include "tests/support/temp_folder.h"

namespace zorvik::cloud::test {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A PARAM.SFO that passes the snapshot's check: the PSF magic and 20 bytes.
inline std::string sfo_text(char fill = 'S') { return std::string("\0PSF", 4) + std::string(16, fill); }

inline std::filesystem::path save_dir(const std::filesystem::path& root, std::string_view folder) {
    return root / "PSP" / "SAVEDATA" / folder;
}

// A complete game save on the stick: data and metadata, any extra files.
inline void put_save(const std::filesystem::path& root, std::string_view folder, const std::string& data,
                     const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    vosk::testing::write_test_file(save_dir(root, folder) / "KORVELD.BIN", data);
    vosk::testing::write_test_file(save_dir(root, folder) / "PARAM.SFO", sfo_text());
    for (const auto& [name, bytes] : extra) vosk::testing::write_test_file(save_dir(root, folder) / name, bytes);
}

inline Snapshot snapshot_of(const std::vector<std::pair<std::string, std::string>>& files) {
    Snapshot s;
    for (const auto& [path, bytes] : files) s.files.push_back(File{path, bytes_of(bytes)});
    return s;
}

// One game save as a snapshot.
inline Snapshot save_snapshot(const std::string& data, std::string_view folder = "TQRZ04172") {
    const std::string f(folder);
    return snapshot_of({{f + "/KORVELD.BIN", data}, {f + "/PARAM.SFO", sfo_text()}});
}

// The cloud file held in memory. Safe to use from the job's thread and the
// test's at once.
class FakeCloud {
public:
    std::optional<Bytes> content;
    // Reads after a write that still show the content from before it.
    int stale_reads_after_write = 0;
    // Called at the start of each read with its number (1 = first); may
    // change `content` as another device would.
    std::function<void(int read_number, std::optional<Bytes>& content)> before_read;
    // Keeps only this many bytes of each write, as a torn copy would.
    std::optional<std::size_t> torn_at;
    // While set, reads wait until release() is called.
    bool hold_reads = false;

    Transport transport() {
        Transport t;
        t.read = [this] { return read(); };
        t.write = [this](const Bytes& bytes) { write(bytes); };
        return t;
    }

    std::optional<Bytes> read() {
        std::unique_lock lock(mutex_);
        ++reads_waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_reads; });
        --reads_waiting_;
        ++reads_;
        if (before_read) before_read(reads_, content);
        if (stale_left_ > 0) {
            --stale_left_;
            return before_write_;
        }
        return content;
    }

    void write(const Bytes& bytes) {
        std::lock_guard lock(mutex_);
        before_write_ = content;
        stale_left_ = stale_reads_after_write;
        writes_.push_back(bytes);
        content = torn_at ? Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(*torn_at, bytes.size())))
                          : bytes;
    }

    void hold() {
        std::lock_guard lock(mutex_);
        hold_reads = true;
    }
    void wait_until_read_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reads_waiting_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_reads = false;
        changed_.notify_all();
    }

    std::vector<Bytes> writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int reads_ = 0;
    int reads_waiting_ = 0;
    int stale_left_ = 0;
    std::optional<Bytes> before_write_;
    std::vector<Bytes> writes_;
};

}  // namespace zorvik::cloud::test
