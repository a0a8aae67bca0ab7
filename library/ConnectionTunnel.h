// How a connection record asks for an SSH tunnel. Shared by the workspace
// and the import data module so both tunnel the same connections the same
// way.
#pragma once

#include "VelTypes.h"
#include "ssh/SshTunnel.h"

namespace lv::ssh {

// True for MySQL, PostgreSQL and MongoDB records whose TLS choice is 2
// ("Via SSH"); every other record connects directly.
bool tunnelApplies(const TReaderConnection &c);

// The private key for public-key SSH login. The record has no field for it,
// so it is the user's own setting "SSH/PrivateKeyFile" (empty unless set).
QString configuredPrivateKeyFile();

// The tunnel a record asks for: SSH server, port and user from the SSH
// fields, the database's Server and Port as the target (the engine's usual
// port when Port is 0, "localhost" of the SSH server when Server is empty),
// SSHListenPort for local port forwarding. With public-key login the SSH
// password is the key's passphrase.
TunnelSettings tunnelSettingsFor(const TReaderConnection &c, const QString &privateKeyFile);
TunnelSettings tunnelSettingsFor(const TReaderConnection &c);

// Stops whatever the tunnel carried before, then starts it for the record
// when the record asks for one. True when it runs for the record; the caller
// then points its database client at tunnel.localHost()/localPort(). Throws
// SshError ("Private key can not be empty" for public-key login without a
// configured key) and leaves the tunnel stopped.
bool startTunnelFor(SshTunnel &tunnel, const TReaderConnection &c);

} // namespace lv::ssh
