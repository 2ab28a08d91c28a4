// Server bytes through the ad hoc client's own readers: the control
// channel's framing and messages, a datagram socket's records and a stream
// socket's notice and blocks, for an open socket and a listener. The first
// byte picks the reader; the rest is the input.
#include <cstddef>
#include <cstdint>

#include "profiles/zorvik/adhoc/client_impl.h"

using namespace zorvik::adhoc;

namespace {

Client::Impl& client() {
    // Idle: never started, so its thread opens no connection.
    static Client::Impl* const impl =
        new Client::Impl(ClientOptions{steady_now, [] { return 10000u; }, net::resolve_server});
    return *impl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Client::Impl& m = client();
    Client::Impl::Lock lock(m);
    const SteadyTime now = m.now();
    const Bytes input(data + 1, data + size);
    switch (data[0] % 4) {
        case 0:
            m.join_target = "fuzz";
            m.logged_in = true;
            m.ctl.input = input;
            m.handle_ctl_input(now);
            m.ctl.input.clear();
            break;
        case 1: {
            PdpSocket& socket = m.pdp[1];
            socket.buffer_size = 4096;
            socket.link.input = input;
            m.read_datagrams(1, socket, now);
            m.pdp.erase(1);
            break;
        }
        default: {
            PtpSocket& socket = m.ptp[2];
            socket.kind = data[0] % 4 == 2 ? 1 : 0;
            socket.state = socket.kind == 0 ? ptp_listening : ptp_connecting;
            socket.link.input = input;
            m.read_stream(2, socket, now);
            m.ptp.erase(2);
            break;
        }
    }
    m.peers.clear();
    m.last_heard.clear();
    m.events.clear();
    m.pending_log.clear();
    return 0;
}
