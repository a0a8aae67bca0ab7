/*
 * Forwards TCP connections byte for byte on a thread of its own. The constructor binds a listener
 * to a port the system picks and, only when that works, starts run. run polls the listener and
 * every open client and server pair, accepts and dials new pairs, and copies data until a side
 * closes. The destructor raises m_stop and joins; the thread notices within one 50 ms poll and
 * closes every pair, then the destructor closes the listener.
 */
#include "TcpForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <utility>
#include <vector>

namespace lv::test {

namespace {

sockaddr_in address(const QString &host, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // The host must be a dotted IPv4 address; inet_pton does no name lookup.
    inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr);
    return a;
}

// Moves what one side has to the other; false when either side closed.
bool pass(int from, int to)
{
    std::array<char, 16384> buffer{};
    const ssize_t n = read(from, buffer.data(), buffer.size());
    if (n <= 0)
        return false;
    ssize_t done = 0;
    while (done < n) {
        // write may take fewer bytes than asked, so the loop writes the rest until all n bytes are
        // passed on.
        const ssize_t w = write(to, buffer.data() + done, size_t(n - done));
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

} // namespace

TcpForwarder::TcpForwarder(const QString &listenHost, const QString &targetHost, int targetPort)
    : m_targetHost(targetHost), m_targetPort(targetPort)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free port; getsockname then reads back which one.
    sockaddr_in a = address(listenHost, 0);
    socklen_t size = sizeof a;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(m_listener, 8) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(a.sin_port);
    // The thread starts last, after the listener is bound and m_port is set.
    m_thread = std::thread([this] { run(); });
}

TcpForwarder::~TcpForwarder()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(m_listener);
}

void TcpForwarder::run()
{
    // Pairs of (client, server) sockets; the loop wakes every 50 ms to see
    // whether it must stop.
    std::vector<std::pair<int, int>> pairs;
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        for (const auto &[client, server] : pairs) {
            fds.push_back({client, POLLIN, 0});
            fds.push_back({server, POLLIN, 0});
        }
        // A time-out or error skips to the next round, where m_stop is checked again.
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        // Pairs accepted now have no entry in fds yet: they join the
        // others after the polled ones are served.
        std::vector<std::pair<int, int>> open;
        if (fds[0].revents & POLLIN) {
            // The target is dialled at once with a blocking connect; if it refuses, the client
            // just accepted is closed.
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = address(m_targetHost, m_targetPort);
            if (client >= 0 && server >= 0 &&
                connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
                open.emplace_back(client, server);
                ++m_accepted;
            } else {
                if (client >= 0)
                    close(client);
                if (server >= 0)
                    close(server);
            }
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            const auto [client, server] = pairs[i];
            // Pair i sits at fds entries 1 + 2i (client) and 2 + 2i (server): pair 0 at 1 and 2,
            // pair 1 at 3 and 4.
            const short fromClient = fds[1 + 2 * i].revents;
            const short fromServer = fds[2 + 2 * i].revents;
            bool alive = true;
            // Hang-up and error are handled as readable too, so a closed side is read, and once
            // its read returns 0 or fails the pair is closed.
            if (fromClient & (POLLIN | POLLHUP | POLLERR))
                alive = pass(client, server);
            if (alive && (fromServer & (POLLIN | POLLHUP | POLLERR)))
                alive = pass(server, client);
            if (alive) {
                open.emplace_back(client, server);
            } else {
                close(client);
                close(server);
            }
        }
        pairs = std::move(open);
    }
    for (const auto &[client, server] : pairs) {
        close(client);
        close(server);
    }
}

} // namespace lv::test
