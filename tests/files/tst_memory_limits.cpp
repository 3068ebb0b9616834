/*
 * Lays out made-up cgroup and proc files below a temporary folder and checks how many bytes of
 * memory runtime::cgroupMemoryLeft finds left there. Each data row gives the two proc texts, a map
 * from absolute path to file content, and the expected figure, where an empty optional means no
 * limit. The test function writes a row's files and then hands the folder over as the root of the
 * file system. A separate test reads the real machine's files and checks the result without fixed
 * numbers.
 */
#include "runtime/files/memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>

using namespace Qt::StringLiterals;

// The cgroup figures as the kernel lays them out, in a folder of the test's own: the machines the
// program runs on have version 2, version 1 or both, inside a cgroup namespace or not, and only
// one of those can be had for real on any one machine.
namespace {

constexpr qint64 MiB = qint64(1) << 20;

// A mountinfo line of a cgroup mount: its root in the hierarchy, where it is, and its type.
QByteArray mountLine(int id, QByteArrayView root, QByteArrayView at, QByteArrayView type,
                     QByteArrayView options)
{
    // The id serves as mount ID, device minor and peer group, and the type is repeated as the
    // mount source. For memoryV1Mount this gives "32 1 0:32 / /sys/fs/cgroup/memory rw,...
    // shared:32 - cgroup cgroup rw,memory".
    return QByteArray::number(id) + " 1 0:" + QByteArray::number(id) + ' ' + root + ' ' + at +
            " rw,nosuid,nodev,noexec,relatime shared:" + QByteArray::number(id) + " - " + type +
            ' ' + type + ' ' + options + '\n';
}

// Every row's mountinfo has this ordinary mount, so a reader must pass over lines that are no
// cgroup mount.
const QByteArray rootMount = "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";
const QByteArray unifiedMount =
        mountLine(30, "/", "/sys/fs/cgroup", "cgroup2", "rw,nsdelegate,memory_recursiveprot");
// In the hybrid layout version 2 sits one folder deeper, beside the version 1 controllers.
const QByteArray hybridUnifiedMount =
        mountLine(31, "/", "/sys/fs/cgroup/unified", "cgroup2", "rw,nsdelegate");
// Version 1 mounts share the type "cgroup"; the controller is named in the last field, here
// "memory".
const QByteArray memoryV1Mount = mountLine(32, "/", "/sys/fs/cgroup/memory", "cgroup", "rw,memory");
// A version 1 hierarchy without the memory controller, which must not be taken for the one that
// has it.
const QByteArray cpuV1Mount =
        mountLine(33, "/", "/sys/fs/cgroup/cpu,cpuacct", "cgroup", "rw,cpu,cpuacct");

// Version 1's "no limit": the largest number of pages below 2^63.
const QByteArray v1Unlimited = "9223372036854771712\n";

// The kernel ends these one-number files with a newline, so bytes(MiB) gives "1048576\n".
QByteArray bytes(qint64 n)
{
    return QByteArray::number(n) + '\n';
}

using Files = std::map<QString, QByteArray>;

} // namespace

class TestMemoryLimits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs the two by the _data suffix and runs cgroupLeft once for each row.
    void cgroupLeft_data();
    void cgroupLeft();
    void systemFiguresAreReadAtAll();
};

void TestMemoryLimits::cgroupLeft_data()
{
    // Names and types must match the QFETCH lines in cgroupLeft, which is why the rows spell out
    // QByteArray(...) and std::optional<qint64>(...).
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<Files>("files");
    QTest::addColumn<std::optional<qint64>>("left");

    const QByteArray v2Mounts = rootMount + unifiedMount;
    const QString app = u"/sys/fs/cgroup/user.slice/app.scope"_s;
    const QString slice = u"/sys/fs/cgroup/user.slice"_s;

    // 500 - (200 - 50) = 350 MiB: inactive file cache can be reclaimed, so it does not count as
    // used. The stat key has to match whole, since "active_file" is also the end of
    // "inactive_file".
    QTest::newRow("v2: own group's memory.max less current, inactive cache free")
            << QByteArray("0::/user.slice/app.scope\n") << v2Mounts
            << Files {{app + u"/memory.max", bytes(500 * MiB)},
                      {app + u"/memory.high", "max\n"},
                      {app + u"/memory.current", bytes(200 * MiB)},
                      {app + u"/memory.stat",
                       "anon 123\nfile 456\ninactive_file " + QByteArray::number(50 * MiB) +
                               "\nactive_file 7\n"}}
            << std::optional<qint64>(350 * MiB);
    // min(500, 300) - 100 = 200 MiB; memory.max alone would give 400. There is no memory.stat
    // here, so nothing is taken off the use.
    QTest::newRow("v2: memory.high below memory.max holds")
            << QByteArray("0::/user.slice/app.scope\n") << v2Mounts
            << Files {{app + u"/memory.max", bytes(500 * MiB)},
                      {app + u"/memory.high", bytes(300 * MiB)},
                      {app + u"/memory.current", bytes(100 * MiB)}}
            << std::optional<qint64>(200 * MiB);
    // The own group leaves 800 - 100 = 700 MiB, the parent 600 - 400 = 200, and the smaller
    // counts. Setting the parent's limit against the own group's use would wrongly give 500.
    QTest::newRow("v2: a parent's tighter limit, with the parent's use")
            << QByteArray("0::/user.slice/app.scope\n") << v2Mounts
            << Files {{app + u"/memory.max", bytes(800 * MiB)},
                      {app + u"/memory.current", bytes(100 * MiB)},
                      {slice + u"/memory.max", bytes(600 * MiB)},
                      {slice + u"/memory.current", bytes(400 * MiB)}}
            << std::optional<qint64>(200 * MiB);
    // A known use without any limit has to give an empty optional, not zero or a huge number.
    QTest::newRow("v2: max everywhere is no limit")
            << QByteArray("0::/user.slice/app.scope\n") << v2Mounts
            << Files {{app + u"/memory.max", "max\n"},
                      {app + u"/memory.high", "max\n"},
                      {app + u"/memory.current", bytes(100 * MiB)},
                      {slice + u"/memory.max", "max\n"}}
            << std::optional<qint64>();
    // The path is everything after the second colon. Splitting at every colon would lose ":b" and
    // look in a folder that is not there.
    QTest::newRow("v2: a group's name with a colon")
            << QByteArray("0::/user.slice/a:b\n") << v2Mounts
            << Files {{slice + u"/a:b/memory.max", bytes(300 * MiB)},
                      {slice + u"/a:b/memory.current", bytes(100 * MiB)}}
            << std::optional<qint64>(200 * MiB);
    // The files above the mount point are the host's, not this hierarchy's.
    QTest::newRow("v2: nothing above the mount point is read")
            << QByteArray("0::/app.scope\n") << v2Mounts
            << Files {{u"/sys/fs/cgroup/app.scope/memory.max"_s, bytes(300 * MiB)},
                      {u"/sys/fs/cgroup/app.scope/memory.current"_s, bytes(100 * MiB)},
                      {u"/sys/fs/memory.max"_s, bytes(1 * MiB)},
                      {u"/sys/memory.max"_s, bytes(1 * MiB)}}
            << std::optional<qint64>(200 * MiB);
    // A container sees its own group as the root of a bind mount of the host's hierarchy.
    QTest::newRow("v2: a mount whose root is the process's group")
            << QByteArray("0::/machine.slice/box.scope/app\n")
            << rootMount +
                    mountLine(30, "/machine.slice/box.scope", "/sys/fs/cgroup", "cgroup2", "rw")
            << Files {{u"/sys/fs/cgroup/app/memory.max"_s, bytes(300 * MiB)},
                      {u"/sys/fs/cgroup/app/memory.current"_s, bytes(100 * MiB)},
                      {u"/sys/fs/cgroup/memory.max"_s, "max\n"},
                      {u"/sys/fs/cgroup/memory.current"_s, bytes(300 * MiB)}}
            << std::optional<qint64>(200 * MiB);

    // The group path from the "memory" line, /user/app, is appended to the mount point of the
    // memory hierarchy.
    const QString v1App = u"/sys/fs/cgroup/memory/user/app"_s;
    const QString v1User = u"/sys/fs/cgroup/memory/user"_s;
    // 400 - (150 - 30) = 280 MiB. Version 1 keeps the figure that includes child groups under
    // total_inactive_file; taking the plain inactive_file of 1 MiB would give 251. The cpu line
    // names the same group but has no say in memory.
    QTest::newRow("v1: limit_in_bytes less usage, total inactive cache free")
            << QByteArray("4:memory:/user/app\n1:cpu,cpuacct:/user/app\n0::/\n")
            << rootMount + memoryV1Mount + cpuV1Mount + hybridUnifiedMount
            << Files {{v1App + u"/memory.limit_in_bytes", bytes(400 * MiB)},
                      {v1App + u"/memory.usage_in_bytes", bytes(150 * MiB)},
                      {v1App + u"/memory.stat",
                       "cache 1\ninactive_file " + QByteArray::number(MiB) +
                               "\ntotal_inactive_file " + QByteArray::number(30 * MiB) + '\n'}}
            << std::optional<qint64>(280 * MiB);
    // The own group's huge number must count as no limit, which leaves the parent's 256 - 56 = 200
    // MiB.
    QTest::newRow("v1: the parent's limit where the own group has none")
            << QByteArray("4:memory:/user/app\n0::/\n")
            << rootMount + memoryV1Mount + hybridUnifiedMount
            << Files {{v1App + u"/memory.limit_in_bytes", v1Unlimited},
                      {v1App + u"/memory.usage_in_bytes", bytes(50 * MiB)},
                      {v1User + u"/memory.limit_in_bytes", bytes(256 * MiB)},
                      {v1User + u"/memory.usage_in_bytes", bytes(56 * MiB)}}
            << std::optional<qint64>(200 * MiB);
    // The unlimited number stands at each level up to the mount point itself, and the answer must
    // still be empty rather than nearly 2^63.
    QTest::newRow("v1: no limit anywhere")
            << QByteArray("4:memory:/user/app\n0::/\n")
            << rootMount + memoryV1Mount + hybridUnifiedMount
            << Files {{v1App + u"/memory.limit_in_bytes", v1Unlimited},
                      {v1User + u"/memory.limit_in_bytes", v1Unlimited},
                      {u"/sys/fs/cgroup/memory/memory.limit_in_bytes"_s, v1Unlimited}}
            << std::optional<qint64>();
    // Hybrid: a version 2 limit on the unified side and a version 1 one; the tighter holds.
    QTest::newRow("hybrid: the tighter of both hierarchies")
            << QByteArray("4:memory:/user/app\n0::/user/app\n")
            << rootMount + memoryV1Mount + hybridUnifiedMount
            << Files {{v1App + u"/memory.limit_in_bytes", bytes(400 * MiB)},
                      {v1App + u"/memory.usage_in_bytes", bytes(100 * MiB)},
                      {u"/sys/fs/cgroup/unified/user/app/memory.max"_s, bytes(250 * MiB)},
                      {u"/sys/fs/cgroup/unified/user/app/memory.current"_s, bytes(100 * MiB)}}
            << std::optional<qint64>(150 * MiB);
    // The process has a group path, but without a cgroup mount there is no folder to look it up
    // in.
    QTest::newRow("no cgroup mounted")
            << QByteArray("0::/\n") << rootMount << Files {} << std::optional<qint64>();
}

void TestMemoryLimits::cgroupLeft()
{
    QFETCH(QByteArray, cgroup);
    QFETCH(QByteArray, mountinfo);
    // The alias also keeps the comma of std::map's template arguments out of the macro call.
    QFETCH(Files, files);
    QFETCH(std::optional<qint64>, left);

    // A new folder for each row, deleted on leaving the function even when a check fails, so no
    // row sees another's files.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The proc texts join the row's files so that one loop writes them all; the map is a local
    // copy, and the row's data stays as it was.
    files[u"/proc/self/cgroup"_s] = cgroup;
    files[u"/proc/self/mountinfo"_s] = mountinfo;
    for (const auto &[path, content] : files) {
        // The paths begin with a slash, so they are joined as plain text; QDir::filePath would
        // return an absolute path unchanged and lead out of the temporary folder.
        const QString full = root.path() + path;
        // mkpath also succeeds when the folder exists, as it does for the second file of a group.
        QVERIFY(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The write may still be buffered here; the file's destructor flushes and closes it at the
        // end of each pass, before anything is read back.
        QCOMPARE(file.write(content), content.size());
    }

    // Two empty optionals compare equal, while an empty one differs from zero, so "no limit" and
    // "nothing left" stay apart.
    QCOMPARE(runtime::cgroupMemoryLeft(root.path()), left);
}

// The same reading of this machine's own files finds whatever limit the test runs under; it is
// enough here that it reads them without a fault and agrees with the figures the runtime uses.
void TestMemoryLimits::systemFiguresAreReadAtAll()
{
    const runtime::MemoryLimits limits = runtime::systemMemoryLimits();
    QVERIFY(limits.available.has_value());
    QVERIFY(*limits.available > 0);
    // Only the presence of a limit is compared, because the use may change between the two
    // readings.
    QCOMPARE(limits.cgroup.has_value(), runtime::cgroupMemoryLeft().has_value());
}

QTEST_GUILESS_MAIN(TestMemoryLimits)
#include "tst_memory_limits.moc"
