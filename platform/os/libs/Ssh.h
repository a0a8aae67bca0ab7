// libssh, loaded when the first SSH tunnel starts.
#pragma once

#include "os/SharedLibrary.h"

#include <libssh/libssh.h>

namespace lv::libs::ssh {

inline lv::os::SharedLibrary &library()
{
    // Built once, on the first call, and shared by every entry below.
    static lv::os::SharedLibrary lib(QStringLiteral("libssh.so.4"), QStringLiteral("SSH tunnels"));
    return lib;
}

LV_LAZY_FUNCTION(ssh_channel_free);
LV_LAZY_FUNCTION(ssh_channel_is_closed);
LV_LAZY_FUNCTION(ssh_channel_is_eof);
// Channels from ssh_channel_new are released with ssh_channel_free, sessions from ssh_new with
// ssh_free, and events from ssh_event_new with ssh_event_free.
LV_LAZY_FUNCTION(ssh_channel_new);
LV_LAZY_FUNCTION(ssh_channel_open_forward);
LV_LAZY_FUNCTION(ssh_channel_read_nonblocking);
LV_LAZY_FUNCTION(ssh_channel_write);
// ssh_clean_pubkey_hash releases a hash from ssh_get_publickey_hash; ssh_string_free_char releases
// the text of ssh_get_fingerprint_hash and ssh_pki_export_pubkey_base64.
LV_LAZY_FUNCTION(ssh_clean_pubkey_hash);
LV_LAZY_FUNCTION(ssh_connect);
LV_LAZY_FUNCTION(ssh_disconnect);
LV_LAZY_FUNCTION(ssh_event_add_session);
LV_LAZY_FUNCTION(ssh_event_dopoll);
LV_LAZY_FUNCTION(ssh_event_free);
LV_LAZY_FUNCTION(ssh_event_new);
LV_LAZY_FUNCTION(ssh_free);
LV_LAZY_FUNCTION(ssh_get_error);
LV_LAZY_FUNCTION(ssh_get_fd);
LV_LAZY_FUNCTION(ssh_get_fingerprint_hash);
LV_LAZY_FUNCTION(ssh_get_publickey_hash);
LV_LAZY_FUNCTION(ssh_get_server_publickey);
LV_LAZY_FUNCTION(ssh_init);
LV_LAZY_FUNCTION(ssh_is_connected);
// Releases keys from ssh_get_server_publickey and ssh_pki_import_privkey_file.
LV_LAZY_FUNCTION(ssh_key_free);
LV_LAZY_FUNCTION(ssh_key_type);
LV_LAZY_FUNCTION(ssh_key_type_to_char);
LV_LAZY_FUNCTION(ssh_new);
LV_LAZY_FUNCTION(ssh_options_set);
LV_LAZY_FUNCTION(ssh_pki_export_pubkey_base64);
LV_LAZY_FUNCTION(ssh_pki_import_privkey_file);
LV_LAZY_FUNCTION(ssh_string_free_char);
// ssh_userauth_kbdint returns SSH_AUTH_INFO while the server has prompts; each round is read with
// getnprompts and getprompt and answered with setanswer before the next call.
LV_LAZY_FUNCTION(ssh_userauth_kbdint);
LV_LAZY_FUNCTION(ssh_userauth_kbdint_getnprompts);
LV_LAZY_FUNCTION(ssh_userauth_kbdint_getprompt);
LV_LAZY_FUNCTION(ssh_userauth_kbdint_setanswer);
LV_LAZY_FUNCTION(ssh_userauth_list);
LV_LAZY_FUNCTION(ssh_userauth_none);
LV_LAZY_FUNCTION(ssh_userauth_password);
LV_LAZY_FUNCTION(ssh_userauth_publickey);

} // namespace lv::libs::ssh
