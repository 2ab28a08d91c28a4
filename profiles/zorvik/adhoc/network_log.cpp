#include "profiles/zorvik/adhoc/network_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

#include "platform/environment.h"
#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik::adhoc {

namespace {

struct NetworkLog {
    std::mutex mutex;
    std::deque<std::string> lines;
};

NetworkLog& the_log() {
    static NetworkLog* log = new NetworkLog();  // never destroyed: threads may log during exit
    return *log;
}

std::atomic<bool>& tracing_flag() {
    static std::atomic<bool> flag{[] {
        const auto value = vosk::platform::environment_variable("ZORVIK_TRACE_ADHOC");
        return value.has_value() && !value->empty() && *value != "0";
    }()};
    return flag;
}

std::string time_stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace

void network_log(std::string_view text, bool force) {
    // Lines carry peers' names and group names: a control byte in one must
    // not forge or break lines on the console or in saved logs.
    const std::string safe = escape_control(text);
    const bool echo = force || tracing();
    std::string stamped = time_stamp();
    stamped += ' ';
    stamped += safe;
    NetworkLog& log = the_log();
    const std::lock_guard lock(log.mutex);
    if (echo) {
        std::fwrite(safe.data(), 1, safe.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    log.lines.push_back(std::move(stamped));
    while (log.lines.size() > network_log_capacity) log.lines.pop_front();
}

void log_forced(std::string_view message) {
    std::string line = "[adhoc] ";
    line += message;
    network_log(line, true);
}

void log_trace(std::string_view message) {
    std::string line = "[adhoc-net] ";
    line += message;
    network_log(line, false);
}

bool tracing() { return tracing_flag().load(); }

void set_tracing(bool on) {
    tracing_flag().store(on);
    log_forced(on ? "tracing on" : "tracing off");
}

std::vector<std::string> network_log_lines() {
    NetworkLog& log = the_log();
    const std::lock_guard lock(log.mutex);
    return {log.lines.begin(), log.lines.end()};
}

}  // namespace zorvik::adhoc
