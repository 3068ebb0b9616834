// What the user is told when a file, a folder or a drive fails: the cause each system error
// number is shown as, told apart by what is on the disk, and paths short enough for a box.

#include "runtime/files/messages.h"
#include "runtime/files/replace_file.h"
#include "runtime/files/sequential_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <vector>

using namespace Qt::StringLiterals;
using runtime::Cause;
using runtime::Failed;

Q_DECLARE_METATYPE(runtime::Cause)
Q_DECLARE_METATYPE(runtime::Failed)

class TestMessages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tree;

private Q_SLOTS:
    // The error numbers are passed in by hand, so no drive has to fail. ENOENT alone leads to four
    // causes, depending on the path and on what is on the disk.
    void systemErrors_data()
    {
        QTest::addColumn<Failed>("what");
        QTest::addColumn<QString>("path"); // in the temporary folder: "here/", "here/link.txt"
        QTest::addColumn<int>("number");
        QTest::addColumn<Cause>("cause");
        QTest::addColumn<QString>("told");
        // The folder "here" is made by the test but a.txt never is, so only the file is missing.
        QTest::newRow("read, no such file") << Failed::Reading << u"here/a.txt"_s << ENOENT
                                            << Cause::Missing << u"そのファイルはありません。"_s;
        // "gone" is never created, so the same error number must now be put down to the folder.
        QTest::newRow("read, no such folder")
                << Failed::Reading << u"gone/a.txt"_s << ENOENT << Cause::MissingFolder
                << u"そのファイルのあるはずのフォルダーがありません。"_s;
        QTest::newRow("write, no such folder")
                << Failed::Writing << u"gone/a.txt"_s << ENOENT << Cause::MissingFolder
                << u"そのファイルを置くフォルダーがありません。"_s;
        // exFAT says ENOENT for "a:b.txt", in a folder that is there.
        QTest::newRow("write, a name the drive cannot store")
                << Failed::Writing << u"here/a:b.txt"_s << ENOENT << Cause::NameNotOnDrive
                << u"この名前はこのドライブでは使えません"_s;
        // The link's own folder exists, but its target lies in "gone". Looking only at the folder
        // of the link would give NameNotOnDrive, as in the row for "a:b.txt".
        QTest::newRow("write, a link into a missing folder")
                << Failed::Writing << u"here/link.txt"_s << ENOENT << Cause::MissingFolder
                << u"そのファイルを置くフォルダーがありません。"_s;
        // U+FFFD stands in for bytes that could not be decoded, so the shown name does not lead
        // back to the file. This must win over the plain Missing, which the disk alone would
        // suggest.
        QTest::newRow("read, a name shown with the mark")
                << Failed::Reading << u"here/bad\uFFFD.txt"_s << ENOENT << Cause::Unspellable
                << u"ファイルの名前を付け直してから開いてください。"_s;
        QTest::newRow("write, a name shown with the mark")
                << Failed::Writing << u"here/bad\uFFFD.txt"_s << ENOENT << Cause::Unspellable
                << u"別の名前を入力してください。"_s;
        QTest::newRow("list, a folder shown with the mark")
                << Failed::Listing << u"here/bad\uFFFD"_s << ENOENT << Cause::Unspellable
                << u"フォルダーの名前を付け直してから開いてください。"_s;
        // When listing, the path is itself the folder, so its absence is Missing and not
        // MissingFolder.
        QTest::newRow("list, no such folder") << Failed::Listing << u"gone"_s << ENOENT
                                              << Cause::Missing << u"が見つかりません。"_s;
        QTest::newRow("write, a name refused")
                << Failed::Writing << u"here/a.txt"_s << EINVAL << Cause::BadName
                << u"この名前はファイル名に使えません。"_s;
        QTest::newRow("read, the volume gone")
                << Failed::Reading << u"here/a.txt"_s << EIO << Cause::NotReady
                << u"ドライブの準備ができていないか、ディスクを読み書きできません。"_s;
        QTest::newRow("list, the volume gone")
                << Failed::Listing << u"here"_s << ENOTCONN << Cause::NotReady
                << u"ドライブの準備ができていないか、接続が切れています。"_s;
        // An error number without a cause of its own falls to Other; the fragment stops where the
        // system's part begins, so that part is not checked.
        QTest::newRow("list, anything else")
                << Failed::Listing << u"here"_s << EOVERFLOW << Cause::Other
                << u"を読み取れません（システムのエラー: "_s;
    }

    void systemErrors()
    {
        QFETCH(Failed, what);
        QFETCH(QString, path);
        QFETCH(int, number);
        QFETCH(Cause, cause);
        QFETCH(QString, told);
        QVERIFY(QDir(m_tree.path()).mkpath(u"here"_s));
        // The folder is shared by the rows, so from the second row on the link exists already and
        // this call fails; its result is left unchecked for that reason. The target never exists.
        QFile::link(m_tree.filePath(u"gone/x.txt"_s), m_tree.filePath(u"here/link.txt"_s));
        const runtime::Error error = runtime::systemFailure(what, m_tree.filePath(path), number);
        QCOMPARE(error.cause(), cause);
        QCOMPARE(error.path(), m_tree.filePath(path));
        // Only a fragment is compared, and the whole message is printed when it is not found.
        QVERIFY2(error.message().contains(told), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"「%1」"_s.arg(m_tree.filePath(path))),
                 qPrintable(error.message()));
    }

    void readFailingWithEinvalIsNoBadName()
    {
        // The kernel refuses to read the page map but in steps of 8 bytes.
        try {
            runtime::InputFile file(u"/proc/self/pagemap"_s);
            // Reached only if the constructor does not throw, so the failure has to come up while
            // the InputFile is being made.
            QFAIL("read");
        } catch (const runtime::Error &error) {
            QCOMPARE(error.cause(), Cause::Other);
            QVERIFY2(error.message().contains(u"(errno %1)"_s.arg(EINVAL)),
                     qPrintable(error.message()));
        }
        // The same path and number, told apart only by the stage: EINVAL on opening blames the
        // name, but once data is being moved the name has already been accepted.
        const runtime::Error opening = runtime::systemFailure(Failed::Reading, u"/x"_s, EINVAL);
        const runtime::Error reading = runtime::transferFailure(Failed::Reading, u"/x"_s, EINVAL);
        QCOMPARE(opening.cause(), Cause::BadName);
        QCOMPARE(reading.cause(), Cause::Other);
    }

    void longPathsShortened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << u"/home/user/memo.txt"_s << u"/home/user/memo.txt"_s;
        // 14 units for "/home/user/abc", 641 × 5 for the folders and 9 for "/memo.txt" make 3228.
        const QString deep =
                u"/home/user/abc"_s + QString(u"/深い階層"_s).repeated(641) + u"/memo.txt"_s;
        Q_ASSERT(deep.size() == 3228);
        // The first 40 units are kept, here 14 + 5 × 5 and a slash, then come the ellipsis and
        // "/memo.txt": 50 units in all.
        QTest::newRow("3,228 characters")
                << deep
                << u"/home/user/abc/深い階層/深い階層/深い階層/深い階層/深い階層/…/memo.txt"_s;
        // The name has 204 units and is cut in its middle, keeping 36 units on each side of the
        // ellipsis with ".txt" among the last. Together with the 40 units of folders, an ellipsis
        // and a slash that makes 115.
        const QString longName = QString(200, u'n') + u".txt"_s;
        QTest::newRow("a long name too") << QString(u"/d"_s).repeated(60) + u'/' + longName
                                         << QString(u"/d"_s).repeated(20) + u"…/"_s +
                        QString(36, u'n') + u'…' + QString(32, u'n') + u".txt"_s;
        // 😀 is two UTF-16 units: never cut in half.
        QTest::newRow("surrogates at the cuts") << u"/"_s + QString(u"😀"_s).repeated(100) +
                        u"/a.txt"_s << u"/"_s + QString(u"😀"_s).repeated(19) + u"…/a.txt"_s;
    }

    // In the surrogate row a cut at 40 units would split the 20th emoji, so the text stops at 1 +
    // 19 × 2 = 39.
    void longPathsShortened()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(runtime::shownPath(path), shown);
        // size() counts UTF-16 units, not visible characters.
        QVERIFY(runtime::shownPath(path).size() <= 120);
    }

    // However many copies lie beside the file, the notice names a few and counts the rest, so
    // that its box fits on the screen; copies stopped while being written are told apart.
    void manyCopiesNamedFewCounted_data()
    {
        // "whole" and "partial" are numbers of copies; "counted" is the text for the rest after
        // three names, such as 1000 - 3 = 997.
        QTest::addColumn<int>("whole");
        QTest::addColumn<int>("partial");
        QTest::addColumn<QString>("counted");
        QTest::newRow("three") << 3 << 0 << QString();
        QTest::newRow("four") << 4 << 0 << u"ほか 1 個"_s;
        QTest::newRow("a thousand") << 1000 << 0 << u"ほか 997 個"_s;
        QTest::newRow("a thousand of each") << 1000 << 1000 << u"ほか 997 個"_s;
    }

    void manyCopiesNamedFewCounted()
    {
        QFETCH(int, whole);
        QFETCH(int, partial);
        QFETCH(QString, counted);
        // Whole copies come first, then partial ones. The running number keeps the names distinct,
        // and "old-" or "wip-" lets the checks below count each kind.
        std::vector<runtime::LeftCopy> copies;
        for (int i = 0; i < whole + partial; ++i)
            copies.push_back({"/home/user/.~memo_txt." + QByteArray(i < whole ? "old-" : "wip-") +
                                      QByteArray::number(100000 + i),
                              1700000000, 4096, i < whole});
        // The limits must hold for both wordings of the notice.
        for (const bool removed : {false, true}) {
            const QString notice =
                    runtime::leftCopiesNotice(u"/home/user/memo.txt"_s, copies, removed);
            // Each kind has its own allowance of three names, so a thousand of each still shows
            // six.
            QCOMPARE(notice.count(u".~memo_txt.old-"_s), std::min(whole, 3));
            QCOMPARE(notice.count(u".~memo_txt.wip-"_s), std::min(partial, 3));
            // With three copies there is no rest to count, so this check is passed over.
            if (!counted.isEmpty())
                QVERIFY2(notice.contains(counted), qPrintable(notice));
            QVERIFY2(notice.size() < 800, qPrintable(notice));
            // Both kinds of copy carry the size 4096, but it may appear only when partial copies
            // are listed.
            QCOMPARE(notice.contains(u"4,096 バイト"_s), partial > 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
