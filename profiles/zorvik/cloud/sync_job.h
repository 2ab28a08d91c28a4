#pragma once

// Cloud sync's face towards the program: one process-wide state and one
// background job that runs the synchronisation, so no file work of it blocks
// the emulation thread. Every operation here is called on the emulation
// thread only (start-up, menus, the frame hook, the save-data handler); the
// job works on its own copies and files and reports only through its future.
// Nothing here throws to the caller.

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "profiles/zorvik/cloud/snapshot.h"
#include "profiles/zorvik/cloud/sync_decision.h"
#include "profiles/zorvik/cloud/transport.h"

namespace zorvik::cloud {

struct State {
    std::filesystem::path memory_stick;
    std::filesystem::path state_dir;
    std::string cloud_file;  // UTF-8; empty: not configured
    std::string status = "Cloud save is not connected.";
    std::future<Result> job;
    std::optional<Snapshot> pending;
    bool paused = false;
};

State& state();

// Waits for any job, then sets up for this run. Also puts back or clears
// away what an interrupted download left in the save area.
void configure(const std::filesystem::path& memory_stick, const std::filesystem::path& data_folder,
               const std::string& cloud_file);
bool configured();
void begin(bool may_replace, Choice choice, const std::string& expected_digest);
bool busy();
std::optional<Result> poll();
void pause_session();
void finish();
std::string status();
std::filesystem::path backups();

// Test seam: how a job reaches the cloud file named by the configured text;
// empty gives file_transport. Read by the job when it starts.
using TransportFactory = std::function<Transport(const std::filesystem::path& cloud_file)>;
void set_transport_factory(TransportFactory factory);

}  // namespace zorvik::cloud
