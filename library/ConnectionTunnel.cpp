/*
 * Decides whether a record goes through SSH, turns its SSH and database fields into
 * TunnelSettings, and starts a caller-owned SshTunnel with them. startTunnelFor drives the
 * sequence: it stops the tunnel, checks tunnelApplies, builds the settings with the key file read
 * from the registry, and checks that key before starting.
 */
#include "ConnectionTunnel.h"

#include "os/TimeOut.h"

#include "os/Registry.h"
#include "ssh/SshError.h"

namespace lv::ssh {

bool tunnelApplies(const TReaderConnection &c)
{
    return c.TLS == 2 && (c.ConnectionType == dsMySql || c.ConnectionType == dsPostgreSQL ||
                          c.ConnectionType == dsMongoDB);
}

QString configuredPrivateKeyFile()
{
    return lv::os::registry()->value(QStringLiteral("SSH/PrivateKeyFile")).toString();
}

namespace {

// Engines not listed here give 0, which tunnelSettingsFor uses as the target port when Port is
// non-positive.
int defaultPort(TDataSourceType type)
{
    switch (type) {
    case dsMySql:
        return 3306;
    case dsPostgreSQL:
        return 5432;
    case dsMongoDB:
        return 27017;
    default:
        return 0;
    }
}

} // namespace

TunnelSettings tunnelSettingsFor(const TReaderConnection &c, const QString &privateKeyFile)
{
    TunnelSettings t;
    t.sshHost = c.SSHServer.trimmed();
    t.sshPort = c.SSHPort > 0 ? c.SSHPort : 22;
    t.userName = c.SSHUserName;
    // Any non-zero kind selects public-key login, and only then is the key file filled in.
    t.authentication =
        c.SSHAuthenticationKind != 0 ? AuthenticationKind::PublicKey : AuthenticationKind::Password;
    t.password = c.SSHPassword;
    if (t.authentication == AuthenticationKind::PublicKey)
        t.privateKeyFile = privateKeyFile;
    // Only kind 1 forwards a local port; every other kind gets listen port 0.
    t.kind =
        c.SSHConnectionKind == 1 ? ConnectionKind::LocalPortForwarding : ConnectionKind::Direct;
    t.listenPort = t.kind == ConnectionKind::LocalPortForwarding ? c.SSHListenPort : 0;
    t.targetHost = c.Server.trimmed().isEmpty() ? QStringLiteral("localhost") : c.Server.trimmed();
    t.targetPort = c.Port > 0 ? c.Port : defaultPort(c.ConnectionType);
    t.timeoutSeconds = lv::effectiveTimeOut(c.TimeOut);
    return t;
}

TunnelSettings tunnelSettingsFor(const TReaderConnection &c)
{
    return tunnelSettingsFor(c, configuredPrivateKeyFile());
}

bool startTunnelFor(SshTunnel &tunnel, const TReaderConnection &c)
{
    // A tunnel left from an earlier record must never carry this one.
    tunnel.stop();
    if (!tunnelApplies(c))
        return false;
    const TunnelSettings settings = tunnelSettingsFor(c);
    // This check runs after stop() and before start(), so a missing key throws while nothing is
    // running.
    if (settings.authentication == AuthenticationKind::PublicKey &&
        settings.privateKeyFile.isEmpty())
        throw SshError(privateKeyMissingText());
    tunnel.start(settings);
    return true;
}

} // namespace lv::ssh
