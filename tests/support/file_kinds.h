#pragma once

// Code page 932 files of the kinds whose cost in memory differs, for the tests of Open's need and
// the benchmark that measures it: lines of ASCII, of kanji (two bytes each, three in UTF-8), of
// kept bytes (one byte each, four in UTF-8) and empty lines, each line ended by CR LF.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace test_support {

inline QStringList fileKinds()
{
    return {QStringLiteral("ascii"), QStringLiteral("kanji"), QStringLiteral("kept bytes"),
            QStringLiteral("empty lines")};
}

// One line of the kind, CR LF included.
inline QByteArray lineOfKind(const QString &kind)
{
    if (kind == u"ascii")
        return QByteArrayLiteral("The quick brown fox jumps over the lazy dog 0123456789.\r\n");
    if (kind == u"kanji")
        return QByteArrayLiteral("\x8A\xBF\x8E\x9A").repeated(14) + "\r\n"; // 漢字
    if (kind == u"kept bytes")
        return QByteArrayLiteral("\x80\xFF").repeated(14) + "\r\n";
    return QByteArrayLiteral("\r\n");
}

// Writes whole lines of the kind, as many as fit in `bytes`; false if the file cannot be written.
inline bool writeFileOfKind(const QString &path, const QString &kind, qint64 bytes)
{
    const QByteArray line = lineOfKind(kind);
    const QByteArray block = line.repeated(qsizetype(4 << 20) / line.size());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 left = bytes / line.size() * line.size(); left > 0; left -= block.size())
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    return file.flush();
}

} // namespace test_support
