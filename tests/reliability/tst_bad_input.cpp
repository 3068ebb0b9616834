// Open under bad input, in the main window: thousands of generated files (random bytes, and
// text-like mixtures of characters, line ends, bytes that are not code page 932, lone lead
// bytes and the codes that have a twin), and a few hard cases: NUL bytes, one 10 MB line, CRs
// alone. For every one of them Open and then Save with the text unchanged must write the same
// bytes back, apart from what the program promises to change: a lone CR becomes CR LF, a last
// line gets its end, a character with two codes gets the one Windows writes. The expected
// bytes come from iconv(3) alone (tests/support/cp932_oracle.h), not from the program's own
// conversion.
//
// And a file that grows or shrinks while it is read gives a text that was once its beginning.

#include "main_window/form1.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/cp932_oracle.h"
#include "tests/support/opened_text.h"
#include "tests/support/random_bytes.h"
#include "tests/support/test_application.h"
#include "text_file/text_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using main_window::Form1;

namespace {

using test_support::randomBytes;
using test_support::readBytes;
using test_support::writeBytes;

#ifdef SAYARINO_SANITIZED
constexpr int generatedCases = 1500;
constexpr qint64 timeBudgetMs = 150'000;
constexpr int readsWhileChanging = 20;
// The text box lays out a line whole, in Qt's own code that the sanitizers do not look into:
// a long line is as long a test there, not a better one.
constexpr qsizetype longLine = 2'000'000;
#else
constexpr int generatedCases = 5000;
constexpr qint64 timeBudgetMs = 90'000;
constexpr int readsWhileChanging = 40;
constexpr qsizetype longLine = 10'000'000;
#endif
constexpr unsigned seed = 932;

using Random = std::mt19937_64;

int below(Random &random, int n)
{
    return std::uniform_int_distribution<int>(0, n - 1)(random);
}

// Pieces as text files hold them, and as they go wrong: mostly characters and line ends, now
// and then a byte that is no character, a lead byte with no trail, or a code with a twin.
QByteArray textLike(Random &random, qsizetype size)
{
    static constexpr unsigned char invalid[] = {0x80, 0xA0, 0xFD, 0xFE, 0xFF};
    static constexpr unsigned char controls[] = {0x00, 0x09, 0x1A, 0x1C, 0x7F, 0x0C};
    static constexpr unsigned char twins[] = {0x87, 0xED, 0xEE, 0xFA};
    const auto lead = [&] {
        const int l = below(random, 31 + 29);
        return char(l < 31 ? 0x81 + l : 0xE0 + (l - 31));
    };
    const auto trail = [&] {
        const int t = below(random, 63 + 125);
        return char(t < 63 ? 0x40 + t : 0x80 + (t - 63));
    };
    QByteArray bytes;
    bytes.reserve(size + 32);
    while (bytes.size() < size) {
        switch (below(random, 16)) {
        case 0:
        case 1:
        case 2:
            for (int n = 1 + below(random, 12); n > 0; --n)
                bytes += char(0x20 + below(random, 0x5F));
            break;
        case 3:
            bytes += "\r\n";
            break;
        case 4:
            bytes += '\r';
            break;
        case 5:
            bytes += '\n';
            break;
        case 6:
        case 7:
        case 8:
            bytes += lead();
            bytes += trail(); // some pairs are not assigned: the lead is kept alone
            break;
        case 9:
            bytes += char(twins[below(random, 4)]);
            bytes += trail();
            break;
        case 10:
            bytes += char(0xA1 + below(random, 0xDF - 0xA1 + 1)); // half-width katakana
            break;
        case 11:
            bytes += char(invalid[below(random, 5)]);
            break;
        case 12:
            bytes += char(controls[below(random, 6)]);
            break;
        case 13:
            bytes += lead(); // a lead byte with no trail after it
            break;
        case 14:
            // a lead kept alone before a character with a twin: the code Windows writes for
            // it may join the lead into a character (81 is followed by no ED, EE or FA)
            bytes += below(random, 2) == 0 ? char(0x81) : lead();
            bytes += char(twins[1 + below(random, 3)]);
            bytes += trail();
            break;
        default:
            bytes += QByteArray::fromHex("93fa967b8cea"); // 日本語
            break;
        }
    }
    return bytes;
}

QString hexOf(const QByteArray &bytes)
{
    return bytes.size() <= 256 ? QString::fromLatin1(bytes.toHex(' '))
                               : u"%1 bytes"_s.arg(bytes.size());
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temporary;
    std::optional<test_support::MessageBoxes> m_boxes;
    test_support::Cp932Oracle m_oracle;

    QString at(const QString &name) const { return m_temporary->filePath(name); }

    Form1 &window()
    {
        Form1 &form = runtime::form<Form1>();
        form.Dir1.setPath(m_temporary->path());
        form.txtTargetFile.setText(u"case.txt"_s);
        return form;
    }

    // Open, then Save unchanged: the bytes written, and what Open said about kept bytes.
    // Empty when it went wrong (the failure is recorded then).
    std::optional<QByteArray> openAndSave(Form1 &form, const QByteArray &file, qsizetype kept,
                                          qsizetype rewritten)
    {
        writeBytes(at(u"case.txt"_s), file);
        m_boxes->shown.clear();
        static_cast<QAbstractButton &>(form.cmdOpen).click();
        if (form.caption() != u"サヤリノ"_s)
            return std::nullopt;
        // Random bytes can look like UTF-16 or UTF-8 now and then; Open's notice then says so
        // instead of counting the bytes kept, and the bytes must come back all the same.
        const bool looksLikeOther = m_boxes->shown.size() == 1 &&
                m_boxes->shown.front().prompt.contains(u"のテキストのようです"_s);
        // Codes that Save writes otherwise are counted in the same notice.
        const std::size_t expectedBoxes = kept > 0 || rewritten > 0 || looksLikeOther ? 1 : 0;
        if (m_boxes->shown.size() != expectedBoxes)
            return std::nullopt;
        if (kept > 0 && !looksLikeOther &&
            !m_boxes->shown.front().prompt.contains(u" %1 バイト"_s.arg(kept)))
            return std::nullopt;
        if (rewritten > 0 && !looksLikeOther &&
            !m_boxes->shown.front().prompt.contains(u" %1 か所"_s.arg(rewritten)))
            return std::nullopt;
        m_boxes->shown.clear();
        static_cast<QAbstractButton &>(form.cmdSave).click();
        if (!m_boxes->shown.empty())
            return std::nullopt;
        return readBytes(at(u"case.txt"_s));
    }

private Q_SLOTS:
    void init()
    {
        m_temporary = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temporary->isValid());
        m_boxes.emplace();
    }

    void cleanup()
    {
        test_support::unloadWindows({Form1::Name});
        m_boxes.reset();
        m_temporary.reset();
    }

    void openAndSaveGivesTheBytesBack()
    {
        Form1 &form = window();
        Random random(seed);
        qint64 bytesTried = 0;
        qsizetype kept = 0;
        qsizetype rewritten = 0;
        int withKept = 0;
        int run = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        for (; run < generatedCases && elapsed.elapsed() < timeBudgetMs; ++run) {
            // Mostly small files, now and then one of up to 64 KiB.
            const qsizetype size =
                    below(random, 10) == 0 ? below(random, 65536) : below(random, 2048);
            const QByteArray file =
                    run % 3 == 0 ? randomBytes(random, size) : textLike(random, size);
            const test_support::Cp932Oracle::Reading expected = m_oracle.openedAndSaved(file);
            const std::optional<QByteArray> saved =
                    openAndSave(form, file, expected.keptBytes, expected.rewritten);
            QVERIFY2(saved.has_value(),
                     qPrintable(u"case %1 (%2): Open or Save went wrong; caption %3, boxes: %4"_s
                                        .arg(run)
                                        .arg(hexOf(file), form.caption())
                                        .arg(m_boxes->shown.empty()
                                                     ? u"none"_s
                                                     : m_boxes->shown.front().prompt)));
            if (*saved != expected.saved) {
                qsizetype at = 0;
                while (at < saved->size() && at < expected.saved.size() &&
                       saved->at(at) == expected.saved.at(at))
                    ++at;
                QFAIL(qPrintable(
                        u"case %1 (%2): saved bytes differ at %3: %4 instead of %5"_s.arg(run)
                                .arg(hexOf(file))
                                .arg(at)
                                .arg(hexOf(saved->mid(at, 8)), hexOf(expected.saved.mid(at, 8)))));
            }
            bytesTried += file.size();
            kept += expected.keptBytes;
            rewritten += expected.rewritten;
            withKept += expected.keptBytes > 0 ? 1 : 0;
        }
        qInfo("%d generated files (%lld bytes) opened and saved back as expected; %d of them held "
              "bytes that are not code page 932 (%lld bytes kept), %lld characters were written "
              "with the code Windows writes",
              run, static_cast<long long>(bytesTried), withKept, static_cast<long long>(kept),
              static_cast<long long>(rewritten));
        if (run < generatedCases)
            qWarning("stopped after %d files, at the time bound of %lld s", run,
                     static_cast<long long>(timeBudgetMs / 1000));
        QVERIFY(run > 0);
    }

    void hardCases_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qsizetype>("lines");

        QTest::newRow("1 MiB of NUL bytes") << QByteArray(1 << 20, '\0') << qsizetype(1);
        {
            // 吾輩は猫である。abc, again and again, with no line end: one line of 10 MB
            const QByteArray piece = QByteArray::fromHex("8ce1947982cd944c82c582a082e98142616263");
            QByteArray line;
            line.reserve(longLine + piece.size());
            while (line.size() < longLine)
                line += piece;
            QTest::addRow("one line of %lld MB", static_cast<long long>(longLine / 1'000'000))
                    << line << qsizetype(1);
        }
        QTest::newRow("one CR after another") << QByteArray(200'000, '\r') << qsizetype(200'000);
        QTest::newRow("one LF after another") << QByteArray(200'000, '\n') << qsizetype(1);
        QTest::newRow("CR CR LF, again and again")
                << QByteArray("\r\r\n").repeated(50'000) << qsizetype(100'000);
        {
            // every byte pair, each pair alone on its line
            QByteArray pairs;
            for (int lead = 0; lead < 256; ++lead) {
                for (int trail = 0; trail < 256; ++trail) {
                    if (lead == '\r' || trail == '\r')
                        continue;
                    pairs += char(lead);
                    pairs += char(trail);
                    pairs += "\r\n";
                }
            }
            QTest::newRow("every byte pair") << pairs << qsizetype(255 * 255);
        }
    }

    void hardCases()
    {
        QFETCH(QByteArray, file);
        QFETCH(qsizetype, lines);
        const test_support::Cp932Oracle::Reading expected = m_oracle.openedAndSaved(file);
        QCOMPARE(expected.lines, lines);
        Form1 &form = window();
        const std::optional<QByteArray> saved =
                openAndSave(form, file, expected.keptBytes, expected.rewritten);
        QVERIFY2(saved.has_value(),
                 qPrintable(m_boxes->shown.empty() ? form.caption()
                                                   : m_boxes->shown.front().prompt));
        QCOMPARE(saved->size(), expected.saved.size());
        QVERIFY(*saved == expected.saved);
    }

    void fileChangingWhileRead_data()
    {
        QTest::addColumn<bool>("growing");
        QTest::newRow("growing") << true;
        QTest::newRow("shrinking") << false;
    }

    void fileChangingWhileRead()
    {
        QFETCH(bool, growing);
        // Numbered lines, ended by CR alone: every LF in the text read is one Open added, so
        // the text tells which bytes the read saw, and each is the file's byte at its place.
        QByteArray content;
        for (int i = 0; content.size() < (8 << 20); ++i)
            content += QByteArray::number(i).rightJustified(9, '0') + " line\r";
        const QString path = at(u"changing.txt"_s);
        writeBytes(path, growing ? QByteArray() : content);

        std::atomic<bool> done = false;
        std::atomic<int> changes = 0;
        std::thread changer([&] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
            if (fd < 0)
                return;
            qsizetype size = growing ? 0 : content.size();
            while (!done) {
                if (growing) {
                    // appended a piece at a time, and begun again once all of it is there
                    if (size == content.size()) {
                        size = 0;
                        if (::ftruncate(fd, 0) != 0)
                            break;
                    }
                    const qsizetype n = std::min<qsizetype>(4099, content.size() - size);
                    if (::pwrite(fd, content.constData() + size, size_t(n), size) != n)
                        break;
                    size += n;
                } else {
                    // cut short a piece at a time, and written whole again once it is empty
                    size = std::max<qsizetype>(0, size - 65537);
                    if (::ftruncate(fd, size) != 0)
                        break;
                    if (size == 0) {
                        if (::pwrite(fd, content.constData(), size_t(content.size()), 0) !=
                            content.size())
                            break;
                        size = content.size();
                    }
                }
                ++changes;
            }
            ::close(fd);
        });
        const auto stop = qScopeGuard([&] {
            done = true;
            changer.join();
        });

        // The reads begin once the file is changing, however late the other thread starts.
        while (changes == 0)
            std::this_thread::yield();
        int readsWithNul = 0;
        int readsDuringChanges = 0;
        qsizetype shortest = content.size();
        qsizetype longest = 0;
        for (int read = 0; read < readsWhileChanging; ++read) {
            const int changesBefore = changes;
            const QString text = test_support::openWhole(path).text.toString();
            readsDuringChanges += changes != changesBefore ? 1 : 0;
            QVERIFY(text.isEmpty() || text.endsWith(u"\r\n"_s));
            // The bytes seen; a line cut short got a CR LF, of which the CR is left.
            QString seen = text;
            seen.remove(u'\n');
            // Where a cut races the read, the system itself reads the bytes being cut as NUL
            // (read(2) against ftruncate(2) does so with no program of ours involved): a NUL
            // may stand for any byte. Every other byte is the file's at its place.
            QVERIFY(seen.size() <= content.size() + 1);
            qsizetype nul = 0;
            for (qsizetype i = 0; i < seen.size(); ++i) {
                const QChar c = seen.at(i);
                if (i < content.size() && c == QLatin1Char(content.at(i)))
                    continue;
                if (c == QChar(u'\0')) {
                    ++nul;
                    continue;
                }
                if (i == seen.size() - 1 && c == u'\r')
                    continue; // the end given to the last line
                QFAIL(qPrintable(u"read %1: byte %2 of %3 is not the file's"_s.arg(read).arg(i).arg(
                        seen.size())));
            }
            readsWithNul += nul > 0 ? 1 : 0;
            shortest = std::min(shortest, seen.size());
            longest = std::max(longest, seen.size());
        }
        qInfo("%d reads, %d of them while the file changed (%d changes), of %lld to %lld bytes; %d "
              "met NUL bytes where the system read a cut",
              readsWhileChanging, readsDuringChanges, changes.load(),
              static_cast<long long>(shortest), static_cast<long long>(longest), readsWithNul);
        QVERIFY(readsDuringChanges > 0);
    }
};

SAYARINO_TEST_MAIN(TestBadInput)
#include "tst_bad_input.moc"
