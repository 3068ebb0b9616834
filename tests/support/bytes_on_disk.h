#pragma once

// Writing a fixture's bytes to a file and reading a file's bytes back, for tests on real files.

#include <QByteArray>
#include <QFile>
#include <QTest>

namespace test_support {

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be read gives a text no test expects, so the comparison shows it.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace test_support
