// A mail message that is read from and written as MIME text: the
// addresses, the subject, a plain-text body and the message flags. A
// message loaded from text keeps its other headers and its body as they
// came, so saving it again sends the same content (attachments included).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace lv::mail {

enum TIdMessageFlag {
    mfAnswered = 0x01,
    mfFlagged = 0x02,
    mfDeleted = 0x04,
    mfDraft = 0x08,
    mfSeen = 0x10,
    mfRecent = 0x20,
};

class TIdMessage {
public:
    // Addresses as written in a header ("Name <user@example.com>" or a bare
    // address), one per entry.
    QString From;
    QStringList Recipients;
    QStringList CCList;
    QStringList BccList;
    QString Subject;
    // The body as text; for a loaded message the decoded text of a plain
    // single-part body, empty otherwise.
    QString Body;
    int Flags = 0;

    void Clear();
    // Reads a message in MIME text (lines ended by CRLF or LF).
    void LoadFromText(const QByteArray &text);
    // Writes the message as MIME text with CRLF line ends, in 7-bit ASCII:
    // non-ASCII header text is encoded as RFC 2047 words and a non-ASCII
    // body as Base64 UTF-8.
    QByteArray SaveToText() const;

private:
    // Headers other than the ones held in fields, in their order.
    QList<QPair<QByteArray, QByteArray>> m_otherHeaders;
    // The raw body of a loaded message; used on saving while Body is
    // unchanged since loading.
    QByteArray m_rawBody;
    QString m_loadedBody;
};

// Splits an address header's value at the commas that are outside quotes,
// comments and angle brackets; blank entries are dropped.
QStringList splitAddressList(const QString &value);
// Decodes RFC 2047 encoded words ("=?utf-8?B?...?=") in a header value.
QString decodeHeaderWords(const QByteArray &value);

} // namespace lv::mail
