// Open and Save in the main window when the files change under it: the folder removed or made
// unwritable after it was chosen, the file turned into a folder, links that lead nowhere, names
// the system refuses, the file size limit, things that are not files. Each time the program
// shows one message naming the file, goes on, keeps the text area's text, and leaves the files
// on the disk exactly as they were.
//
// Rights cannot be refused to the superuser, so when the tests run as root those cases run the
// window in files_probe as the user nobody.

#include "main_window/form1.h"
#include "runtime/files/messages.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/permissions.h"
#include "tests/support/privileged.h"
#include "tests/support/probe_process.h"
#include "tests/support/test_application.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using main_window::Form1;

namespace {

using test_support::readBytes;
using test_support::writeBytes;

// Every entry under the folder, with a file's bytes or a link's target: the state of the disk
// that a failed command must leave as it found it.
QStringList snapshot(const QString &folder)
{
    QStringList state;
    QDir dir(folder);
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Name)) {
        const QString name = entry.fileName();
        if (entry.isSymLink())
            state << name + u" -> "_s + entry.symLinkTarget();
        else if (entry.isDir())
            state << name + u"/"_s
                  << snapshot(entry.filePath())
                             .replaceInStrings(QRegularExpression(u"^"_s), name + u"/"_s);
        else if (entry.isFile() && entry.size() > (1 << 20))
            state << name + u": %1 bytes"_s.arg(entry.size()); // not read: it may be huge
        else if (entry.isFile())
            state << name + u": "_s + QString::fromLatin1(readBytes(entry.filePath()).toHex());
        else
            state << name + u" (special)"_s;
    }
    return state;
}

// The main window in a process of its own (files_probe window), as nobody when the tests run
// as root, or under a file size limit.
class WindowProbe
{
public:
    struct Options
    {
        bool asOtherUser = false;
        rlim_t fileSizeLimit = RLIM_INFINITY;
        QString home {};
    };

    bool start(const QString &folder, const Options &options)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        if (!options.home.isEmpty()) {
            // somewhere the other user may keep its font cache
            environment.insert(u"HOME"_s, options.home);
            environment.insert(u"XDG_CACHE_HOME"_s, options.home);
            environment.remove(u"XDG_RUNTIME_DIR"_s);
        }
        m_process.setProcessEnvironment(environment);
        test_support::startProbe(m_process, {u"window"_s, folder},
                                 {options.asOtherUser, options.fileSizeLimit});
        return m_process.waitForStarted() && readLine() == "ready";
    }

    void send(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        m_process.waitForBytesWritten();
    }

    // Clicks Open or Save in the child and returns what followed.
    QJsonObject click(const QString &button)
    {
        send(button);
        return QJsonDocument::fromJson(readLine()).object();
    }

    int finish()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return {};
        }
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
};

// A listening socket's name in the file system, as a program's local server makes one.
class UnixSocket
{
public:
    UnixSocket() = default;
    ~UnixSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UnixSocket(const UnixSocket &) = delete;
    UnixSocket &operator=(const UnixSocket &) = delete;

    bool bind(const QByteArray &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (m_fd < 0 || size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        return ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                ::listen(m_fd, 1) == 0;
    }

private:
    int m_fd = -1;
};

enum class Fault {
    FolderRemoved,
    FolderReplacedByFile,
    FileTurnedIntoFolder,
    LinkIntoMissingFolder,
    LinkToItself,
    LinkToMissingFile, // no fault: the file is made where the link leads
    NameTooLong,
    JapaneseNameTooLong,
    Fifo,
    Device,
    Socket,
    OverTheLimit,
    ReadError,
};

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestWindowFaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_root;
    std::optional<test_support::MessageBoxes> m_boxes;

    QString at(const QString &name) const { return m_root + u'/' + name; }

    Form1 &window(const QString &folder)
    {
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        form.Dir1.setPath(folder);
        return form;
    }

private Q_SLOTS:
    void init()
    {
        m_temporary = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temporary->isValid());
        m_root = m_temporary->path();
        m_boxes.emplace();
    }

    void cleanup()
    {
        test_support::unloadWindows({Form1::Name});
        m_boxes.reset();
        m_temporary.reset();
    }

    void faultBetweenChoosingAndClicking_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("says");

        QTest::newRow("save: the folder removed after it was chosen")
                << Fault::FolderRemoved << true << u"memo.txt"_s << u"フォルダーがありません"_s;
        QTest::newRow("save: the folder replaced by a file")
                << Fault::FolderReplacedByFile << true << u"memo.txt"_s
                << u"途中のフォルダーがありません"_s;
        QTest::newRow("save: the file turned into a folder after Open")
                << Fault::FileTurnedIntoFolder << true << u"memo.txt"_s
                << u"これはフォルダーの名前です"_s;
        QTest::newRow("save: a dangling link into a missing folder")
                << Fault::LinkIntoMissingFolder << true << u"link.txt"_s
                << u"フォルダーがありません"_s;
        QTest::newRow("save: a link to itself")
                << Fault::LinkToItself << true << u"loop.txt"_s << u"循環"_s;
        QTest::newRow("save: a name of 300 letters")
                << Fault::NameTooLong << true << QString(300, u'a') << u"長すぎます"_s;
        // 90 characters, 270 bytes: the system counts bytes
        QTest::newRow("save: a Japanese name of 270 bytes")
                << Fault::JapaneseNameTooLong << true << QString(90, u'あ') << u"長すぎます"_s;
        QTest::newRow("open: a name of 300 letters")
                << Fault::NameTooLong << false << QString(300, u'a') << u"長すぎます"_s;
        QTest::newRow("open: a FIFO")
                << Fault::Fifo << false << u"pipe.txt"_s << u"普通のファイルではありません"_s;
        QTest::newRow("save: a FIFO")
                << Fault::Fifo << true << u"pipe.txt"_s << u"普通のファイルではありません"_s;
        QTest::newRow("open: a device that never ends")
                << Fault::Device << false << u"zero"_s << u"普通のファイルではありません"_s;
        QTest::newRow("open: a socket")
                << Fault::Socket << false << u"socket"_s << u"普通のファイルではありません"_s;
        QTest::newRow("open: a file over 1 GiB")
                << Fault::OverTheLimit << false << u"huge.txt"_s << u"1 GiB"_s;
        QTest::newRow("open: a read error")
                << Fault::ReadError << false << u"mem"_s << u"ドライブの準備ができていない"_s;
    }

    void faultBetweenChoosingAndClicking()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, save);
        QFETCH(QString, name);
        QFETCH(QString, says);

        QVERIFY(QDir(m_root).mkdir(u"sub"_s));
        QString folder = at(u"sub"_s);
        writeBytes(at(u"sub/memo.txt"_s), "old\r\n");
        UnixSocket socket;
        switch (fault) {
        case Fault::LinkIntoMissingFolder:
            QCOMPARE(::symlink("gone/memo.txt",
                               QFile::encodeName(at(u"sub/link.txt"_s)).constData()),
                     0);
            break;
        case Fault::LinkToItself:
            QCOMPARE(::symlink("loop.txt", QFile::encodeName(at(u"sub/loop.txt"_s)).constData()),
                     0);
            break;
        case Fault::Fifo:
            QCOMPARE(::mkfifo(QFile::encodeName(at(u"sub/pipe.txt"_s)).constData(), 0644), 0);
            break;
        case Fault::Device:
            folder = u"/dev"_s;
            break;
        case Fault::Socket:
            QVERIFY(socket.bind(QFile::encodeName(at(u"sub/socket"_s))));
            break;
        case Fault::OverTheLimit: {
            QFile huge(at(u"sub/huge.txt"_s));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize((qint64(1) << 30) + 1)); // sparse: no room taken on the disk
            break;
        }
        case Fault::ReadError:
            // a regular file whose reading fails with EIO, as a bad disk's does
            folder = u"/proc/self"_s;
            break;
        default:
            break;
        }

        Form1 &form = window(folder);
        form.txtTargetFile.setText(fault == Fault::FileTurnedIntoFolder ? u"memo.txt"_s : name);
        if (fault == Fault::FileTurnedIntoFolder) {
            QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
            QCOMPARE(form.txtDisplayBox.text(), u"old\r\n"_s);
        }
        const QString typed = u"新しい文章\r\nnew text\r\n"_s;
        form.txtDisplayBox.setText(typed);
        const QString captionBefore = form.caption();

        switch (fault) {
        case Fault::FolderRemoved:
            QVERIFY(QDir(folder).removeRecursively());
            break;
        case Fault::FolderReplacedByFile:
            QVERIFY(QDir(folder).removeRecursively());
            writeBytes(folder, "a file now\r\n");
            break;
        case Fault::FileTurnedIntoFolder:
            QVERIFY(QFile::remove(at(u"sub/memo.txt"_s)));
            QVERIFY(QDir(folder).mkdir(u"memo.txt"_s));
            break;
        default:
            break;
        }
        const QStringList before = snapshot(m_root);
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peakBefore = usage.ru_maxrss;

        QTest::mouseClick(save ? &form.cmdSave : &form.cmdOpen, Qt::LeftButton);

        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        const QString prompt = m_boxes->shown.front().prompt;
        QVERIFY2(prompt.contains(says), qPrintable(prompt));
        const QString target = folder + u'/' + name;
        QVERIFY2(prompt.contains(u"「%1」"_s.arg(runtime::shownPath(target))), qPrintable(prompt));
        QCOMPARE(form.caption(), captionBefore);
        QCOMPARE(form.txtDisplayBox.text(), typed);
        QCOMPARE(snapshot(m_root), before);
        ::getrusage(RUSAGE_SELF, &usage);
        QVERIFY2(usage.ru_maxrss - peakBefore < 100 * 1024, "the refused file was read");

        // The program goes on: once the place is usable again, the same text is saved.
        m_boxes->shown.clear();
        form.Dir1.setPath(m_root);
        form.txtTargetFile.setText(u"saved.txt"_s);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY(m_boxes->shown.empty());
        QCOMPARE(form.caption(), u"サヤリノ"_s);
        // 新しい文章 CR LF new text CR LF
        QCOMPARE(readBytes(at(u"saved.txt"_s)),
                 QByteArray::fromHex("905682b582a295b68fcd0d0a6e657720746578740d0a"));
    }

    void danglingLinkIsFollowed()
    {
        QCOMPARE(::symlink("made.txt", QFile::encodeName(at(u"link.txt"_s)).constData()), 0);
        Form1 &form = window(m_root);
        form.txtTargetFile.setText(u"link.txt"_s);
        form.txtDisplayBox.setText(u"abc"_s);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY(m_boxes->shown.empty());
        QCOMPARE(snapshot(m_root),
                 QStringList({u"link.txt -> "_s + at(u"made.txt"_s), u"made.txt: 6162630d0a"_s}));
    }

    void rightsTakenAwayBetweenChoosingAndClicking_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("made"); // what is taken away after the window chose the folder
        QTest::newRow("save: the folder made read-only, the file writable")
                << true << u"memo.txt"_s << u"folder read-only"_s;
        QTest::newRow("save: the folder made read-only, a new file")
                << true << u"new.txt"_s << u"folder read-only"_s;
        QTest::newRow("save: the file made read-only")
                << true << u"memo.txt"_s << u"file read-only"_s;
        QTest::newRow("open: the file made unreadable")
                << false << u"memo.txt"_s << u"file unreadable"_s;
        QTest::newRow("open: the folder closed") << false << u"memo.txt"_s << u"folder closed"_s;
    }

    void rightsTakenAwayBetweenChoosingAndClicking()
    {
        QFETCH(bool, save);
        QFETCH(QString, name);
        QFETCH(QString, made);

        // The other user must reach the folders and write where the test lets it.
        namespace rights = test_support::rights;
        QVERIFY(QFile::setPermissions(m_root, rights::read | rights::enter | QFile::WriteOwner));
        const QString folder = at(u"docs"_s);
        QVERIFY(QDir(m_root).mkdir(u"docs"_s));
        QVERIFY(QFile::setPermissions(folder, rights::all));
        QVERIFY(QDir(m_root).mkdir(u"home"_s));
        QVERIFY(QFile::setPermissions(at(u"home"_s), rights::all));
        const QString memo = at(u"docs/memo.txt"_s);
        writeBytes(memo, "old\r\n");
        QVERIFY(QFile::setPermissions(memo, rights::read | rights::write));
        writeBytes(at(u"text.txt"_s), u"新しい文章\r\n"_s.toUtf8());

        WindowProbe probe;
        QVERIFY(probe.start(folder, {.asOtherUser = true, .home = at(u"home"_s)}));
        probe.send(u"name "_s + name);
        probe.send(u"text-from "_s + at(u"text.txt"_s));
        const QStringList before = snapshot(folder);

        if (made == u"folder read-only"_s)
            QVERIFY(QFile::setPermissions(folder, rights::read | rights::enter));
        else if (made == u"file read-only"_s)
            QVERIFY(QFile::setPermissions(memo, rights::read));
        else if (made == u"file unreadable"_s)
            QVERIFY(QFile::setPermissions(memo, {}));
        else if (made == u"folder closed"_s)
            QVERIFY(QFile::setPermissions(folder, QFile::WriteOwner | QFile::WriteGroup));

        const QJsonObject state = probe.click(save ? u"save"_s : u"open"_s);

        const QJsonArray boxes = state[u"boxes"_s].toArray();
        QCOMPARE(boxes.size(), 1);
        const QString prompt = boxes[0].toString();
        QVERIFY2(prompt.contains(u"「%1/%2」"_s.arg(folder, name)), qPrintable(prompt));
        QVERIFY2(prompt.contains(u"権限がありません"_s), qPrintable(prompt));
        QCOMPARE(state[u"caption"_s].toString(), u"Form1"_s); // as it was before the click
        QVERIFY(state[u"textKept"_s].toBool());
        QVERIFY(state[u"loaded"_s].toBool());
        // Every right given back, also on the file: only root reads a file of mode 000.
        QVERIFY(QFile::setPermissions(folder, rights::all));
        QVERIFY(QFile::setPermissions(memo, rights::all));
        QCOMPARE(snapshot(folder), before);

        // The text typed before is saved after all.
        probe.send(u"name memo.txt"_s);
        const QJsonObject saved = probe.click(u"save"_s);
        QCOMPARE(saved[u"boxes"_s].toArray().size(), 0);
        QCOMPARE(saved[u"caption"_s].toString(), u"サヤリノ"_s);
        QCOMPARE(probe.finish(), 0);
        QCOMPARE(readBytes(memo),
                 QByteArray::fromHex("905682b582a295b68fcd0d0a")); // 新しい文章 CR LF
    }

    void copiesPlantedByAnotherUser_data()
    {
        QTest::addColumn<bool>("asOtherUser");
        QTest::newRow("saved by root") << false;
        QTest::newRow("saved by another user") << true;
    }

    // In a folder every user may write to, another user plants files under the names of the
    // copies a stopped save leaves: none is offered by Open or removed by Save. The saver's own
    // copy beside them is.
    void copiesPlantedByAnotherUser()
    {
        QFETCH(bool, asOtherUser);
        if (!test_support::mayActAsRoot())
            QSKIP(qPrintable(u"giving files to other users: "_s +
                             QLatin1StringView(test_support::needsRoot)));
        constexpr uid_t planter = 1234;
        // nobody, or this process: root, or a user whose sudo gives the files away
        const uid_t saver = asOtherUser ? 65534 : ::geteuid();
        namespace rights = test_support::rights;
        QVERIFY(QFile::setPermissions(m_root, rights::read | rights::enter | QFile::WriteOwner));
        const QString shared = at(u"shared"_s);
        QVERIFY(QDir(m_root).mkdir(u"shared"_s));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        // Given back at the end, so that the user may remove them.
        const auto giveBack = qScopeGuard([&] {
            if (::geteuid() != 0)
                test_support::runAsRoot({u"chown"_s, u"-R"_s, u"-h"_s,
                                         u"%1:%2"_s.arg(::getuid()).arg(::getgid()), shared});
        });
        QVERIFY(QDir(m_root).mkdir(u"home"_s));
        QVERIFY(QFile::setPermissions(at(u"home"_s), rights::all));
        const auto own = [](const QString &path, uid_t uid) {
            return test_support::giveTo(path, uid, uid);
        };
        const QString memo = shared + u"/memo.txt"_s;
        writeBytes(memo, "old\r\n");
        QVERIFY(own(memo, saver));
        const QString ours = shared + u"/.~memo_txt.old-OursAb"_s;
        writeBytes(ours, "old\r\n");
        QCOMPARE(::chmod(QFile::encodeName(ours).constData(), 0600), 0);
        QVERIFY(own(ours, saver));

        const QString planted = shared + u"/.~memo_txt."_s;
        writeBytes(planted + u"old-AbCdEf"_s, u"悪意のある内容"_s.toUtf8());
        QCOMPARE(::chmod(QFile::encodeName(planted + u"old-AbCdEf"_s).constData(), 0644), 0);
        writeBytes(planted + u"wip-AbCdEf"_s, "part");
        QCOMPARE(::mkfifo(QFile::encodeName(planted + u"old-FiFoXy"_s).constData(), 0644), 0);
        UnixSocket socket;
        QVERIFY(socket.bind(QFile::encodeName(planted + u"old-SockAb"_s)));
        QCOMPARE(::symlink("memo.txt", QFile::encodeName(planted + u"old-LinkAb"_s).constData()),
                 0);
        QVERIFY(QDir(shared).mkdir(u".~memo_txt.old-DirAbc"_s));
        const QStringList plantedNames {u"old-AbCdEf"_s, u"wip-AbCdEf"_s, u"old-FiFoXy"_s,
                                        u"old-SockAb"_s, u"old-LinkAb"_s, u"old-DirAbc"_s};
        for (const QString &name : plantedNames)
            QVERIFY(own(planted + name, planter));
        // Nor are the saver's own pipe and link of those names copies.
        QCOMPARE(::mkfifo(QFile::encodeName(planted + u"old-FifoOu"_s).constData(), 0600), 0);
        QCOMPARE(::symlink(".~memo_txt.old-OursAb",
                           QFile::encodeName(planted + u"old-LinkOu"_s).constData()),
                 0);
        QVERIFY(own(planted + u"old-FifoOu"_s, saver) && own(planted + u"old-LinkOu"_s, saver));

        QStringList told;
        if (asOtherUser) {
            WindowProbe probe;
            QVERIFY(probe.start(shared, {.asOtherUser = true, .home = at(u"home"_s)}));
            probe.send(u"name memo.txt"_s);
            for (const QString &button : {u"open"_s, u"save"_s}) {
                const QJsonArray boxes = probe.click(button)[u"boxes"_s].toArray();
                told << (boxes.size() == 1 ? boxes[0].toString() : u"%1 boxes"_s.arg(boxes.size()));
            }
            QCOMPARE(probe.finish(), 0);
        } else {
            Form1 &form = window(shared);
            form.txtTargetFile.setText(u"memo.txt"_s);
            for (QPushButton *button : {&form.cmdOpen, &form.cmdSave}) {
                m_boxes->shown.clear();
                QTest::mouseClick(button, Qt::LeftButton);
                told << (m_boxes->shown.size() == 1 ? m_boxes->shown.front().prompt
                                                    : u"%1 boxes"_s.arg(m_boxes->shown.size()));
            }
        }
        // Open offers the saver's copy and no other; Save removes it and no other.
        QCOMPARE(told.size(), 2);
        for (const QString &said : told) {
            QVERIFY2(said.contains(u".~memo_txt.old-OursAb"_s), qPrintable(said));
            for (const QString &name :
                 plantedNames + QStringList {u"old-FifoOu"_s, u"old-LinkOu"_s})
                QVERIFY2(!said.contains(name), qPrintable(said));
        }
        QVERIFY2(told[0].contains(u"上書きすると元に戻せます"_s), qPrintable(told[0]));
        QVERIFY2(told[1].contains(u"削除しました"_s), qPrintable(told[1]));
        QVERIFY(!QFileInfo::exists(ours));
        for (const QString &name : plantedNames) {
            struct stat status;
            QVERIFY2(::lstat(QFile::encodeName(planted + name).constData(), &status) == 0,
                     qPrintable(name));
            QCOMPARE(status.st_uid, planter);
        }
        QCOMPARE(readBytes(planted + u"old-AbCdEf"_s), u"悪意のある内容"_s.toUtf8());
        QVERIFY(QFileInfo(planted + u"old-FifoOu"_s).exists());
        QVERIFY(QFileInfo(planted + u"old-LinkOu"_s).isSymLink());
    }

    void fileSizeLimitMidWrite()
    {
        const QString memo = at(u"memo.txt"_s);
        const QByteArray old = QByteArray::fromHex("93fa967b0d0a"); // 日本 CR LF
        writeBytes(memo, old);
        // about 1.3 MB in code page 932, far beyond the limit of 64 KiB
        QString large;
        for (int i = 0; i < 30000; ++i)
            large += u"吾輩は猫である。名前はまだ無い。%1\r\n"_s.arg(i);
        writeBytes(at(u"large.txt"_s), large.toUtf8());
        writeBytes(at(u"short.txt"_s), u"短い\r\n"_s.toUtf8());

        WindowProbe probe;
        QVERIFY(probe.start(m_root, {.fileSizeLimit = 65536}));
        probe.send(u"name memo.txt"_s);
        probe.send(u"text-from "_s + at(u"large.txt"_s));
        const QStringList before = snapshot(m_root);

        const QJsonObject state = probe.click(u"save"_s);

        const QJsonArray boxes = state[u"boxes"_s].toArray();
        QCOMPARE(boxes.size(), 1);
        const QString prompt = boxes[0].toString();
        QVERIFY2(prompt.contains(u"「%1」"_s.arg(memo)), qPrintable(prompt));
        QVERIFY2(prompt.contains(u"ファイルの大きさが上限を超えます"_s), qPrintable(prompt));
        QVERIFY2(prompt.contains(u"元のファイルはそのままです"_s), qPrintable(prompt));
        QCOMPARE(state[u"caption"_s].toString(), u"Form1"_s);
        QVERIFY(state[u"textKept"_s].toBool());
        QCOMPARE(snapshot(m_root), before); // the old bytes, and nothing left beside them
        QCOMPARE(readBytes(memo), old);

        // Still running: a text within the limit is saved.
        probe.send(u"text-from "_s + at(u"short.txt"_s));
        const QJsonObject saved = probe.click(u"save"_s);
        QCOMPARE(saved[u"boxes"_s].toArray().size(), 0);
        QCOMPARE(saved[u"caption"_s].toString(), u"サヤリノ"_s);
        QCOMPARE(probe.finish(), 0);
        QCOMPARE(readBytes(memo), QByteArray::fromHex("925a82a20d0a")); // 短い CR LF
    }
};

SAYARINO_TEST_MAIN(TestWindowFaults)
#include "tst_window_faults.moc"
