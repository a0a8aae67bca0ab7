// A server that offers no TLS: a connection that asks for TLS must not go on
// in the clear, even when the client library would.
#include "uni/DbError.h"
#include "uni/UniConnection.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace lv;

namespace {

// Speaks just enough of the MySQL protocol to accept one login without the
// TLS capability and to answer every command with OK (statement preparation
// with an error, so the client falls back to plain queries).
class PlainMysqlFake {
public:
    PlainMysqlFake()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PlainMysqlFake()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    static bool readExact(int fd, char *p, size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::read(fd, p, n);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    static bool readPacket(int fd, QByteArray &payload, quint8 &seq)
    {
        char h[4];
        if (!readExact(fd, h, 4))
            return false;
        const int len = quint8(h[0]) | quint8(h[1]) << 8 | quint8(h[2]) << 16;
        seq = quint8(h[3]);
        payload.resize(len);
        return readExact(fd, payload.data(), static_cast<size_t>(len));
    }
    static void sendPacket(int fd, const QByteArray &payload, quint8 seq)
    {
        QByteArray p;
        p.append(char(payload.size() & 0xff)).append(char(payload.size() >> 8 & 0xff));
        p.append(char(payload.size() >> 16 & 0xff)).append(char(seq));
        p.append(payload);
        (void)!::write(fd, p.constData(), static_cast<size_t>(p.size()));
    }
    static QByteArray ok() { return QByteArray("\x00\x00\x00\x02\x00\x00\x00", 7); }

    void serve()
    {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        // No CLIENT_SSL (0x800) among the capabilities.
        const quint32 caps =
            0x1 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x80000;
        QByteArray g;
        g.append('\x0a').append("5.5.5-10.11.0-fake").append('\0');
        g.append("\x01\x00\x00\x00", 4);
        g.append("abcdefgh").append('\0');
        g.append(char(caps & 0xff)).append(char(caps >> 8 & 0xff));
        g.append('\x21').append("\x02\x00", 2);
        g.append(char(caps >> 16 & 0xff)).append(char(caps >> 24 & 0xff));
        g.append(char(21)).append(QByteArray(10, '\0'));
        g.append("ijklmnopqrst").append('\0');
        g.append("mysql_native_password").append('\0');
        sendPacket(fd, g, 0);
        QByteArray payload;
        quint8 seq = 0;
        if (readPacket(fd, payload, seq)) {
            sendPacket(fd, ok(), quint8(seq + 1));
            while (readPacket(fd, payload, seq) && !payload.isEmpty() && payload[0] != '\x01') {
                if (payload[0] == '\x16') // statement preparation: refused
                    sendPacket(fd, QByteArray("\xff\x28\x04#42000no", 11), 1);
                else
                    sendPacket(fd, ok(), 1);
            }
        }
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST(UniConnection, TlsAskedOfAServerWithoutTlsIsRefused)
{
    PlainMysqlFake fake;
    UniConnection c;
    c.setProviderName("MYSQL");
    c.setServer("127.0.0.1");
    c.setPort(fake.port());
    c.setUsername("u");
    c.setPassword("p");
    c.specificOptions().setValue("MySQL.Protocol", "mpSSL");
    try {
        c.open();
        FAIL() << "a plain session was accepted";
    } catch (const DbError &e) {
        // Asked to check the server's certificate, the client refuses before it
        // logs in; our check after connecting stays behind it.
        EXPECT_TRUE(e.text().contains("SSL is required, but the server does not support it") ||
                    e.text().contains("the server did not encrypt the session"))
            << e.what();
    }
    EXPECT_FALSE(c.connected());
}

} // namespace
