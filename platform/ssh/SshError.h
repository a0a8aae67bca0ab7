// Errors of the SSH layer. The text is meant for the user as it stands.
#pragma once

#include <QString>
#include <stdexcept>

namespace lv::ssh {

class SshError : public std::runtime_error {
public:
    explicit SshError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The one text both tunnel users show when public-key login has no key.
inline QString privateKeyMissingText()
{
    return QStringLiteral("Private key can not be empty");
}

} // namespace lv::ssh
