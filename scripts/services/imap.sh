#!/usr/bin/env bash
# Dovecot IMAP server on 127.0.0.1 for the mailbox tests: a plain port (which
# offers STARTTLS) and an implicit-TLS port, with a certificate from a CA made
# for the run, and one test user whose mailbox holds a few folders.
#   imap.sh start DIR | stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)

case "$cmd" in
  start)
    kill_pidfile "$dir/run/master.pid"
    rm -rf "$dir/run" "$dir/state" "$dir/home" "$dir/tls"
    mkdir -p "$dir/run" "$dir/state" "$dir/home"
    make_tls "$dir/tls"
    chmod 0644 "$dir/tls/ca.crt" "$dir/tls/server.crt"

    user=lvmail
    password=$(random_password)
    printf '%s:{PLAIN}%s\n' "$user" "$password" > "$dir/users"
    chmod 0640 "$dir/users"
    chgrp dovecot "$dir/users"

    # Maildir++ folders; the last is "Entwürfe" in IMAP's modified UTF-7.
    maildir="$dir/home/$user/Maildir"
    for f in "" .Archive .Archive.2026 ".Old Mail" .Sent ".&- Co" ".Entw&APw-rfe"; do
      mkdir -p "$maildir/$f/cur" "$maildir/$f/new" "$maildir/$f/tmp"
    done
    printf 'Archive\nArchive/2026\nOld Mail\nSent\n&- Co\nEntw&APw-rfe\n' > "$maildir/subscriptions"
    chown -R dovecot:dovecot "$dir/home"
    chmod 0755 "$dir"

    plain=$(free_port)
    tls=$(free_port)
    dovecot_uid=$(id -u dovecot)
    cat > "$dir/dovecot.conf" <<EOF
base_dir = $dir/run
state_dir = $dir/state
instance_name = lumivane-$(printf '%s' "$dir" | sha1sum | cut -c1-8)
log_path = $dir/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = yes
ssl_cert = <$dir/tls/server.crt
ssl_key = <$dir/tls/server.key
# The plain port must allow a clear-text login for the tests of TLS off.
disable_plaintext_auth = no
auth_mechanisms = plain login
first_valid_uid = $dovecot_uid
mail_location = maildir:~/Maildir
mail_uid = dovecot
mail_gid = dovecot
default_internal_user = dovecot
default_login_user = dovenull
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
}
userdb {
  driver = static
  args = uid=dovecot gid=dovecot home=$dir/home/%u
}
namespace inbox {
  inbox = yes
  separator = /
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $plain
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $tls
    ssl = yes
  }
}
service pop3-login {
  inet_listener pop3 {
    port = 0
  }
  inet_listener pop3s {
    port = 0
  }
}
service stats {
  unix_listener stats-reader {
    mode = 0666
  }
  unix_listener stats-writer {
    mode = 0666
  }
}
EOF
    /usr/sbin/dovecot -c "$dir/dovecot.conf"
    wait_port "$plain" 20 || { cat "$dir/dovecot.log" >&2; exit 1; }
    wait_port "$tls" 20 || { cat "$dir/dovecot.log" >&2; exit 1; }

    echo "IMAP_HOST=127.0.0.1"
    echo "IMAP_PORT=$plain"
    echo "IMAP_TLS_PORT=$tls"
    echo "IMAP_USER=$user"
    echo "IMAP_PASSWORD=$password"
    echo "IMAP_CA=$dir/tls/ca.crt"
    ;;
  stop)
    if [ -f "$dir/dovecot.conf" ]; then
      /usr/sbin/dovecot -c "$dir/dovecot.conf" stop 2>/dev/null || true
    fi
    kill_pidfile "$dir/run/master.pid"
    ;;
  *)
    echo "usage: imap.sh start|stop DIR" >&2
    exit 2
    ;;
esac
