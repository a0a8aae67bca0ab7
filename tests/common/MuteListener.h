// A server that never answers: a socket listening on 127.0.0.1 whose
// connections the system completes (the backlog takes them) and on which
// nothing is ever read or written. Clients that wait for a greeting or an
// answer wait there until their own time-out ends the wait.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

namespace lv::test {

// A socket listening on a free port of 127.0.0.1 with room for `backlog`
// waiting connections; `port` is 0 when it could not be set up. The caller
// closes the socket (when not negative).
inline int listenOnLoopback(int backlog, int &port)
{
    port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return fd;
    port = ntohs(a.sin_port);
    return fd;
}

class MuteListener {
public:
    MuteListener() { m_fd = listenOnLoopback(64, m_port); }
    ~MuteListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MuteListener(const MuteListener &) = delete;
    MuteListener &operator=(const MuteListener &) = delete;

    // 0 when the socket could not be set up.
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Seconds a call took; a guard against hangs, not a speed goal.
template <class F> double secondsTaken(F &&call)
{
    QElapsedTimer clock;
    clock.start();
    call();
    return double(clock.elapsed()) / 1000.0;
}

} // namespace lv::test
