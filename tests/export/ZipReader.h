#pragma once

// A small reader for the zip container of .xlsx files, so tests check workbooks without outside tools.
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

#include <zlib.h>

#include <cstring>

namespace zipreader {

inline quint32 le(const QByteArray& b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | quint8(b.at(at + i));
    return v;
}

inline QByteArray inflateRaw(const QByteArray& data, quint32 size)
{
    QByteArray out(qsizetype(size), '\0');
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return {};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

/** @brief Every member of a zip file by name, uncompressed; empty when the file is no readable zip. */
inline QMap<QString, QByteArray> readZip(const QString& path)
{
    QMap<QString, QByteArray> members;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return members;
    const QByteArray zip = f.readAll();
    qsizetype eocd = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > zip.size())
        return members;
    const quint32 entries = le(zip, eocd + 10, 2);
    qsizetype at = le(zip, eocd + 16, 4);
    for (quint32 i = 0; i < entries; ++i) {
        if (at + 46 > zip.size() || le(zip, at, 4) != 0x02014b50)
            return {};
        const quint32 method = le(zip, at + 10, 2);
        const quint32 packed = le(zip, at + 20, 4);
        const quint32 size = le(zip, at + 24, 4);
        const quint32 nameLen = le(zip, at + 28, 2);
        const quint32 extraLen = le(zip, at + 30, 2);
        const quint32 commentLen = le(zip, at + 32, 2);
        const quint32 local = le(zip, at + 42, 4);
        const QString name = QString::fromUtf8(zip.mid(at + 46, nameLen));
        at += 46 + nameLen + extraLen + commentLen;
        if (qsizetype(local) + 30 > zip.size() || le(zip, local, 4) != 0x04034b50)
            return {};
        const qsizetype data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
        const QByteArray raw = zip.mid(data, packed);
        members.insert(name, method == 0 ? raw : inflateRaw(raw, size));
    }
    return members;
}

} // namespace zipreader
