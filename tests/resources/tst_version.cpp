// One version everywhere: the identity record says it, and CMake's project version, the
// metainfo release, the package's changelog and the captions that show it say the same.

#include "accessory/form2.h"
#include "app/form3.h"
#include "app/identity.h"
#include "tests/support/test_application.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

const app::VersionNumber version = app::identity.fileVersionNumber;

// 1.0.0.2: what CMake, the metainfo and the package call the version.
QString dotted()
{
    return u"%1.%2.%3.%4"_s.arg(version.major)
            .arg(version.minor)
            .arg(version.build)
            .arg(version.revision);
}

// 1.02: what the windows show, the major version, a dot, then the minor and the revision.
QString shown()
{
    return u"%1.%2%3"_s.arg(version.major).arg(version.minor).arg(version.revision);
}

QString firstLine(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readLine()).trimmed()
                                          : QString();
}

} // namespace

class TestVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The numeric fields and FileVersion agree in tst_resources; the comment says it too.
    void identityComment()
    {
        QCOMPARE(app::identity.Comments.toString(), QString(u"Version"_s + shown()));
    }

    void projectVersion() { QCOMPARE(QStringLiteral(SAYARINO_PROJECT_VERSION), dotted()); }

    void metainfoRelease()
    {
        QFile file(QStringLiteral(SAYARINO_METAINFO));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QStringList releases;
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"release")
                releases.append(xml.attributes().value(u"version"_s).toString());
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(!releases.isEmpty());
        QCOMPARE(releases.first(), dotted()); // the newest release comes first
    }

    void packageVersion()
    {
        // "sayarino (1.0.0.2) unstable; urgency=medium", or 1.0.0.2-1 once packaged apart.
        const QString line = firstLine(QStringLiteral(SAYARINO_CHANGELOG));
        const QRegularExpressionMatch match =
                QRegularExpression(u"^sayarino \\(([0-9.]+)(-[^)]+)?\\) "_s).match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QCOMPARE(match.captured(1), dotted());
    }

    void captions()
    {
        const QString product = app::identity.ProductName.toString();
        const app::Form3 splash;
        QCOMPARE(splash.Label1.caption(), QString(product + u"version"_s + shown()));
        const accessory::Form2 about;
        QCOMPARE(about.Label1.caption(),
                 QString(product + u"ver"_s + shown() + QString(16, u' ') +
                         app::identity.CompanyName.toString()));
    }
};

SAYARINO_TEST_MAIN(TestVersion)
#include "tst_version.moc"
