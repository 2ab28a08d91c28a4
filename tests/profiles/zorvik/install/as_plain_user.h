#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

#include <functional>

namespace zorvik::install::testing {

// Runs `body` so that file permissions hold for it: as root, with the file
// system user "nobody", which drops root's override of permissions for this
// thread; otherwise as it is. False when the switch was not possible.
inline bool as_plain_user(const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return true;
    }
    constexpr uid_t nobody = 65534;
    ::setfsuid(nobody);
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != nobody) return false;
    body();
    ::setfsuid(0);
    return true;
}

}  // namespace zorvik::install::testing
