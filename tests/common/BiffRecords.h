// Pieces of BIFF8 workbook streams, written by hand for tests of the
// workbook readers: little-endian numbers, records and the BOF record.
#pragma once

#include <QByteArray>
#include <QtEndian>

namespace lv::test {

inline void put16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

inline void put32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

// A record: its type, the length of its body and the body.
inline void record(QByteArray &stream, quint16 type, const QByteArray &body)
{
    put16(stream, type);
    put16(stream, quint16(body.size()));
    stream.append(body);
}

// The body of a BIFF8 BOF record of the kind given (0x0005 the globals,
// 0x0010 a worksheet).
inline QByteArray bof(quint16 kind)
{
    QByteArray b;
    put16(b, 0x0600);
    put16(b, kind);
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    put32(b, 0);
    put32(b, 6);
    return b;
}

} // namespace lv::test
