/*
 * Fetches a server's status page over HTTPS with libcurl and turns its group elements into a
 * sorted list of halls. server_halls answers from one process-wide cache and, when that is due for
 * renewal, starts a detached thread running refresh_halls. That thread downloads and parses
 * without the lock, then stores the result under the cache's mutex. The busy flag, set by
 * server_halls and cleared when the thread is done, keeps fetches from overlapping.
 */
#include "profiles/zorvik/adhoc/status_page.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace zorvik::adhoc {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* unreachable = "the server has no status page that can be reached";

// The mutex guards every field but busy, which is atomic because the worker clears it after
// releasing the lock. arrived is when the last answer was stored and gives the age; fetched is
// when the last fetch began and paces the next.
struct HallsCache {
    std::mutex mutex;
    bool ready = false;
    std::string error;
    std::string server;
    std::vector<HallInfo> halls;
    Clock::time_point arrived{};
    Clock::time_point fetched{};
    bool started = false;
    std::atomic<bool> busy{false};
};

HallsCache& halls_cache() {
    // Never deleted, because a detached refresh may still be using the cache while static objects
    // are destroyed at exit.
    static HallsCache* cache = new HallsCache;
    return *cache;
}

// Reads leading digits and ignores what follows, so "42abc" gives 42 and an empty text or "-3"
// gives 0.
std::uint32_t read_count(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamping at each digit keeps the 64-bit product from overflowing however long the text
        // is: 4294967296 becomes 4294967295 and stays there.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text[i] - '0'), 0xFFFFFFFFu);
    }
    return static_cast<std::uint32_t>(value);
}

// The host goes into a URL: only a plain name or address may, so that no
// user part, path or second host can be smuggled in with it.
bool plain_host(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    // A colon is not allowed either, so an IPv6 literal or a host with a port is refused.
    // fetch_status_page adds the port itself.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    // Stopping here ends the transfer: the body stays near the cap.
    if (body->size() >= status_page_limit) return 0;
    const std::size_t bytes = size * count;
    // The size is below the limit here, so the subtraction cannot wrap and the body ends at 4096
    // bytes past the limit at most. The full count is returned even when the data is cut, since
    // libcurl takes any other count as a write error.
    body->append(data, std::min<std::size_t>(bytes, 4096 + status_page_limit - body->size()));
    return bytes;
}

void refresh_halls(std::string server, std::string prefix) {
    const StatusPage page = fetch_status_page(server, status_page_options());
    std::vector<HallInfo> halls;
    if (page.error.empty()) halls = parse_halls(page.body, prefix);
    HallsCache& cache = halls_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.server == server) {
            cache.ready = true;
            cache.error = page.error;
            // After a failed fetch the last good halls stay in place beside the new error.
            if (page.error.empty()) cache.halls = std::move(halls);
            cache.arrived = Clock::now();
        }
    }
    // Cleared only after the result is stored, so no new fetch can start between the download and
    // the update.
    cache.busy.store(false);
}

}  // namespace

StatusPageOptions& status_page_options() {
    static StatusPageOptions* options = new StatusPageOptions;
    return *options;
}

ServerHalls server_halls(const std::string& server, const std::string& prefix) {
    HallsCache& cache = halls_cache();
    std::lock_guard lock(cache.mutex);
    // Read after the lock is taken, so it cannot be earlier than arrived and the age below cannot
    // go negative and wrap.
    const Clock::time_point now = Clock::now();
    const bool same = server == cache.server;
    const bool due = !cache.started || !same || now - cache.fetched > std::chrono::seconds(10);
    // The exchange must come last: it sets busy, and only a started worker or the catch below
    // clears it. Evaluated earlier, it could leave busy set with no fetch running.
    if (!server.empty() && due && !cache.busy.exchange(true)) {
        cache.started = true;
        cache.fetched = now;
        // Another server's halls must not appear under the new name, so the old answer goes before
        // the fetch starts.
        if (!same) {
            cache.ready = false;
            cache.error.clear();
            cache.halls.clear();
        }
        cache.server = server;
        try {
            std::thread(refresh_halls, server, prefix).detach();
        } catch (const std::system_error&) {
            // No thread: the next call may try again.
            cache.busy.store(false);
        }
    }
    ServerHalls answer;
    answer.ready = cache.ready;
    answer.error = cache.error;
    // While a fetch for another server is still running, the answer belongs to that server. This
    // field lets the caller tell.
    answer.server = cache.server;
    answer.halls = cache.halls;
    if (cache.ready) {
        answer.age_seconds =
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now - cache.arrived).count());
    }
    return answer;
}

StatusPage fetch_status_page(const std::string& server, const StatusPageOptions& options) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    StatusPage page;
    if (!plain_host(server)) {
        page.error = unreachable;
        return page;
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        page.error = "no HTTP session";
        return page;
    }
    const std::string url = "https://" + server + ":443/status.xml";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "zorvik-status/1");
    // Keeps libcurl from using signals for its time-outs, which is not safe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);  // resolving and connecting, 5 s each
    // Receiving: a stalled answer ends after 8 s; the whole exchange is bounded.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 8L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 23000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page.body);
    const CURLcode result = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    // append_body ends an overlong transfer by returning 0, which libcurl reports as a write
    // error. The part already received is kept and parsed.
    const bool capped = result == CURLE_WRITE_ERROR && page.body.size() >= status_page_limit;
    // Code 0 means no HTTP response came. A transfer that breaks off with another status falls
    // through to the next branch, so an interrupted 404 is still reported as 404.
    if (code == 0 || (result != CURLE_OK && !capped && code == 200)) {
        page.body.clear();
        page.error = unreachable;
    } else if (code != 200) {
        page.body.clear();
        page.error = "the server answered " + std::to_string(code);
    } else if (page.body.empty()) {
        page.error = "the status page is empty";
    }
    return page;
}

// Both the attribute and its closing quote must lie before tag_end, so a value from a later tag is
// never returned. A missing attribute and an empty one both give "".
std::string xml_attribute(std::string_view body, std::size_t tag_start, std::size_t tag_end, std::string_view name) {
    const std::string pattern = std::string(name) + "=\"";
    const std::size_t at = body.find(pattern, tag_start);
    if (at == std::string_view::npos || at > tag_end) return "";
    const std::size_t from = at + pattern.size();
    const std::size_t quote = body.find('"', from);
    if (quote == std::string_view::npos || quote > tag_end) return "";
    return std::string(body.substr(from, quote - from));
}

std::vector<HallInfo> parse_halls(std::string_view body, std::string_view prefix) {
    std::vector<HallInfo> halls;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = body.find("<group ", position);
        if (start == std::string_view::npos) break;
        const std::size_t close = body.find('>', start);
        if (close == std::string_view::npos) break;
        HallInfo hall;
        hall.name = xml_attribute(body, start, close, "name");
        hall.user_count = read_count(xml_attribute(body, start, close, "usercount"));
        if (body[close - 1] == '/') {
            position = close + 1;
        } else {
            std::size_t end = body.find("</group>", close);
            // A group without its end tag, as when the page was cut at the cap, runs to the end of
            // the body and keeps the users that are complete.
            if (end == std::string_view::npos) end = body.size();
            std::size_t at = close;
            while (true) {
                const std::size_t open_tag = body.find("<user>", at);
                if (open_tag == std::string_view::npos || open_tag >= end) break;
                const std::size_t close_tag = body.find("</user>", open_tag);
                if (close_tag == std::string_view::npos || close_tag > end) break;
                // The 6 is the length of "<user>". With the tag at 100 and its end tag at 109, the
                // name is the 3 characters from 106.
                hall.users.emplace_back(body.substr(open_tag + 6, close_tag - open_tag - 6));
                at = close_tag;
            }
            position = end;
        }
        // An empty prefix keeps every hall.
        if (hall.name.size() >= prefix.size() && hall.name.compare(0, prefix.size(), prefix) == 0) {
            halls.push_back(std::move(hall));
        }
    }
    // Halls with equal names keep the order they have on the page.
    std::stable_sort(halls.begin(), halls.end(), [](const HallInfo& a, const HallInfo& b) { return a.name < b.name; });
    return halls;
}

}  // namespace zorvik::adhoc
