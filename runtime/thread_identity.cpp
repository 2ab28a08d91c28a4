#include "runtime/thread_identity.h"

#include <algorithm>
#include <cstring>

namespace kestle {

namespace detail {
int g_thread_uid = -1;
u64 g_switch_generation = 0;
u32 g_dispatch_pc = 0;
}  // namespace detail

namespace {
char g_thread_name[64] = {};
}  // namespace

void set_runtime_thread_identity(int uid, const std::string& name) {
    // Every change of uid counts, so a switch away and back is still seen.
    if (uid != detail::g_thread_uid) {
        ++detail::g_switch_generation;
    }
    detail::g_thread_uid = uid;
    const std::size_t length = std::min<std::size_t>(name.size(), sizeof(g_thread_name) - 1);
    std::memset(g_thread_name, 0, sizeof(g_thread_name));
    std::memcpy(g_thread_name, name.data(), length);
}

const char* runtime_thread_name() { return g_thread_name; }

std::string hex32(u32 value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(10, '0');
    text[1] = 'x';
    for (int i = 0; i < 8; ++i) {
        text[9 - i] = digits[(value >> (4 * i)) & 0xF];
    }
    return text;
}

}  // namespace kestle
