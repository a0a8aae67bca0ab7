// A plain TCP forwarder: listens on one loopback address and passes every
// byte, both ways, to a server on another. A client that dials the
// forwarder's address sees the server's own TLS certificate for a host name
// that the certificate does not carry.
#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace lv::test {

class TcpForwarder {
public:
    // Listens on listenHost at a free port and forwards to targetHost:targetPort.
    TcpForwarder(const QString &listenHost, const QString &targetHost, int targetPort);
    ~TcpForwarder();
    TcpForwarder(const TcpForwarder &) = delete;
    TcpForwarder &operator=(const TcpForwarder &) = delete;

    bool isListening() const { return m_listener >= 0; }
    int port() const { return m_port; }
    // Connections accepted so far.
    int accepted() const { return m_accepted.load(); }

private:
    void run();

    QString m_targetHost;
    int m_targetPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

} // namespace lv::test
