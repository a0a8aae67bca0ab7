// Asks the user about an SSH host key met for the first time.
#pragma once

#include "ssh/HostKeyStore.h"

class QWidget;

namespace lv::ssh {

// A callback for SshTunnel::setHostKeyCallback that shows the key's
// fingerprint through lv::Prompt. "No" is the default, so a run without
// anyone to answer never trusts a new server.
HostKeyCallback hostKeyPrompt(QWidget *parent);

} // namespace lv::ssh
