#!/usr/bin/env bash
# OpenSSH server on 127.0.0.1 for the SSH tunnel tests: a test user with a
# random password and an authorized key, host key and configuration in DIR.
#   sshd.sh start DIR | stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
cmd=$1
dir=$(cd "$2" && pwd)

# One user per service folder, so several worktrees can run their own server
# without resetting each other's password.
user="lvssh$(printf '%s' "$dir" | sha1sum | cut -c1-8)"

case "$cmd" in
  start)
    kill_pidfile "$dir/sshd.pid"
    rm -f "$dir"/host_key* "$dir"/client_key* "$dir/authorized_keys"
    # sshd's privilege separation needs this folder; nothing creates it
    # without systemd.
    mkdir -p /run/sshd
    chmod 0755 /run/sshd

    if ! id "$user" >/dev/null 2>&1; then
      useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    fi
    password=$(openssl rand -hex 16)
    printf '%s:%s\n' "$user" "$password" | chpasswd

    # One ECDSA host key only, so the fingerprint the tests expect is the one
    # the server presents.
    ssh-keygen -q -t ecdsa -b 256 -N '' -C lumivane-test-host -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -C lumivane-test-client -f "$dir/client_key"
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    chmod 0644 "$dir/authorized_keys"
    chmod 0755 "$dir"

    port=$(free_port)
    cat > "$dir/sshd_config" <<EOF
HostKey $dir/host_key
PidFile $dir/sshd.pid
ListenAddress 127.0.0.1
Port $port
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
PermitRootLogin no
AllowUsers $user
AllowTcpForwarding yes
X11Forwarding no
PermitTTY no
MaxStartups 50:30:100
LogLevel VERBOSE
EOF
    /usr/sbin/sshd -f "$dir/sshd_config" -E "$dir/sshd.log"
    wait_port "$port" 20 || { cat "$dir/sshd.log" >&2; exit 1; }

    fingerprint=$(ssh-keygen -l -E sha256 -f "$dir/host_key.pub" | awk '{print $2}')
    echo "SSH_HOST=127.0.0.1"
    echo "SSH_PORT=$port"
    echo "SSH_USER=$user"
    echo "SSH_PASSWORD=$password"
    echo "SSH_KEY=$dir/client_key"
    echo "SSH_HOST_KEY_SHA256=$fingerprint"
    ;;
  stop)
    kill_pidfile "$dir/sshd.pid"
    if id "$user" >/dev/null 2>&1; then
      userdel "$user" 2>/dev/null || true
    fi
    ;;
  *)
    echo "usage: sshd.sh start|stop DIR" >&2
    exit 2
    ;;
esac
