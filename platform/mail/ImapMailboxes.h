// The mailbox list of an IMAP account, over libcurl. Certificates and host
// names are always verified, and a session that asked for STARTTLS never logs
// in without it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace lv::mail {

// The record's TLS choice for IMAP, by its stored number.
enum class ImapTls {
    None = 0,     // clear text
    Explicit = 1, // STARTTLS on the plain port; refused when the server lacks it
    Implicit = 2, // TLS from the first byte (usually port 993)
    Require = 3,  // STARTTLS, required
};

struct ImapSettings {
    QString host;
    int port = 0; // 0: 143, or 993 for implicit TLS
    QString userName;
    QString password;
    ImapTls tls = ImapTls::None;
    // Certificate authorities to trust; the system's when empty.
    QString caFile;
    int timeoutSeconds = 30;
    // The largest mailbox list accepted (some eight thousand folders); a
    // larger answer fails with a message that says so.
    qsizetype maxAnswerBytes = qsizetype(256) * 1024;
};

class ImapError : public std::runtime_error {
public:
    explicit ImapError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Logs in, lists every mailbox ("LIST "" *") and logs out. The names come in
// the server's order, decoded from IMAP's modified UTF-7. Throws ImapError.
QStringList listMailboxes(const ImapSettings &settings);

// The mailbox names of the untagged LIST responses in a server's answer.
QStringList parseListResponses(const QByteArray &answer);
// IMAP's modified UTF-7 ("Entw&APw-rfe") to text; a malformed name stays as
// it came.
QString decodeMailboxName(const QByteArray &name);

} // namespace lv::mail
