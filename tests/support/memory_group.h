#pragma once

// A memory cgroup for a child process, made under this process's own group with a limit: in the
// unified hierarchy (version 2) where its memory controller is enabled there, else in a version 1
// memory hierarchy, whichever the machine has. The child enters it before anything is allocated
// (entry()), and the group tells its peak and whether its OOM killer struck. A user who may not
// make it has it made by sudo (privileged.h) and given to them, its files with it; it is taken
// away when it goes, or when the test process dies.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "tests/support/privileged.h"

#include <unistd.h>

namespace test_support {

class MemoryGroup
{
public:
    // `name` is made unique to this group, in this process and among all (its cleanup acts on
    // the name once it has gone); `limit` in bytes.
    MemoryGroup(const QString &name, qint64 limit)
    {
        static std::atomic<int> made = 0;
        const QString unique = QStringLiteral("sayarino-%1-%2-%3")
                                       .arg(name)
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(++made);
        QString parent = ownFolder(true);
        if (!parent.isEmpty()) {
            m_version2 = true;
        } else {
            parent = ownFolder(false);
            if (parent.isEmpty()) {
                m_why = QStringLiteral("no memory cgroup hierarchy, version 1 or 2, is mounted");
                return;
            }
        }
        m_folder = parent + u'/' + unique;
        // Its processes, which outlive a killed test, go first: a group with one in it stays.
        m_guard = std::make_unique<CleanupGuard>(QStringList {
                QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("for i in $(seq 50); do rmdir \"$0\" 2>/dev/null || "
                               "[ ! -d \"$0\" ] && exit; kill -9 $(cat \"$0/cgroup.procs\"); "
                               "sleep 0.1; done"),
                m_folder});
        if (!QDir().mkdir(m_folder)) {
            m_byRoot = privilege() == Privilege::Sudo &&
                    runAsRoot({QStringLiteral("mkdir"), m_folder}).isEmpty();
            if (m_byRoot &&
                !runAsRoot({QStringLiteral("chown"), QStringLiteral("-R"),
                            QStringLiteral("%1:%2").arg(::getuid()).arg(::getgid()), m_folder})
                         .isEmpty()) {
                runAsRoot({QStringLiteral("rmdir"), m_folder});
                m_byRoot = false;
            }
            if (!m_byRoot) {
                m_why = QStringLiteral("this user may not make a memory cgroup under %1, nor may "
                                       "sudo without a password")
                                .arg(parent);
                m_folder.clear();
                return;
            }
        }
        if (!setLimit(limit)) {
            remove();
            m_why = QStringLiteral("the memory cgroup %1 takes no limit").arg(m_folder);
            m_folder.clear();
            return;
        }
        // Which of the two the case ran in, for a run that must have had one of them.
        qInfo("memory cgroup version %d: %s", m_version2 ? 2 : 1, qPrintable(m_folder));
    }
    ~MemoryGroup()
    {
        if (!m_folder.isEmpty())
            remove();
        if (m_guard)
            m_guard->dismiss();
    }
    MemoryGroup(const MemoryGroup &) = delete;
    MemoryGroup &operator=(const MemoryGroup &) = delete;

    bool made() const { return !m_folder.isEmpty(); }
    // Why none could be made.
    QString why() const { return m_why; }
    QString folder() const { return m_folder; }
    bool version2() const { return m_version2; }

    bool setLimit(qint64 limit) const { return setLimit(m_folder, limit); }

    // Sets the limit of the group in `folder`, of either version: also from the child in it,
    // which knows what it holds. Without swap to escape to, the limit is the memory the group
    // may take.
    static bool setLimit(const QString &folder, qint64 limit)
    {
        if (QFile::exists(folder + u"/memory.max"))
            return write(folder, u"memory.max", limit) &&
                    (!QFile::exists(folder + u"/memory.swap.max") ||
                     write(folder, u"memory.swap.max", 0));
        // memory.memsw.limit_in_bytes (memory and swap) can never be below memory.limit_in_bytes,
        // so it goes first when the limit rises and second when it falls.
        const bool memsw = QFile::exists(folder + u"/memory.memsw.limit_in_bytes");
        if (memsw && write(folder, u"memory.memsw.limit_in_bytes", limit))
            return write(folder, u"memory.limit_in_bytes", limit);
        return write(folder, u"memory.limit_in_bytes", limit) &&
                (!memsw || write(folder, u"memory.memsw.limit_in_bytes", limit));
    }

    // What the group in `folder` holds now that its limit counts against it: what it uses less
    // the page cache the kernel would drop first. A limit of this and N bytes leaves N bytes.
    static std::optional<qint64> heldIn(const QString &folder)
    {
        const bool version2 = QFile::exists(folder + u"/memory.max");
        bool ok = false;
        const qint64 used = read(folder, version2 ? u"memory.current" : u"memory.usage_in_bytes")
                                    .trimmed()
                                    .toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        const QByteArray key = version2 ? "inactive_file " : "total_inactive_file ";
        for (const QByteArray &line : read(folder, u"memory.stat").split('\n'))
            if (line.startsWith(key))
                return used - line.mid(key.size()).trimmed().toLongLong();
        return used;
    }

    // To run in the child between fork and exec (QProcess::setChildProcessModifier): the child
    // joins the group.
    std::function<void()> entry() const
    {
        return [procs = QFile::encodeName(m_folder + u"/cgroup.procs")] {
            if (FILE *file = std::fopen(procs.constData(), "w")) {
                std::fprintf(file, "%d\n", int(::getpid()));
                std::fclose(file);
            }
        };
    }

    // The most the group has held since it was made, or since resetPeak().
    qint64 peak() const
    {
        return read(m_version2 ? u"memory.peak" : u"memory.max_usage_in_bytes").toLongLong();
    }
    void resetPeak() const
    {
        if (!m_version2)
            write(m_folder, u"memory.max_usage_in_bytes", 0);
    }

    // How many processes the group's OOM killer has killed.
    qint64 oomKills() const
    {
        const QByteArray text = read(m_version2 ? u"memory.events" : u"memory.oom_control");
        for (const QByteArray &line : text.split('\n'))
            if (line.startsWith("oom_kill "))
                return line.mid(9).trimmed().toLongLong();
        return 0;
    }

private:
    void remove() const
    {
        if (m_byRoot)
            runAsRoot({QStringLiteral("rmdir"), m_folder});
        else
            QDir().rmdir(m_folder);
    }

    // This process's own folder in the hierarchy of that version, if it has the memory
    // controller for groups made there.
    static QString ownFolder(bool version2)
    {
        QFile own(QStringLiteral("/proc/self/cgroup"));
        if (!own.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : own.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() < 3)
                continue;
            const QString path = QString::fromUtf8(fields.mid(2).join(':'));
            if (version2 && fields[0] == "0" && fields[1].isEmpty()) {
                const QString folder = mountPoint("cgroup2", {}) + path;
                QFile controllers(folder + u"/cgroup.subtree_control");
                if (controllers.open(QIODevice::ReadOnly) &&
                    controllers.readAll().trimmed().split(' ').contains("memory"))
                    return QDir::cleanPath(folder);
            } else if (!version2 && fields[1].split(',').contains("memory")) {
                const QString mount = mountPoint("cgroup", "memory");
                if (!mount.isEmpty())
                    return QDir::cleanPath(mount + path);
            }
        }
        return {};
    }

    // Where a hierarchy of the type (with the option, for version 1) is mounted, from its root.
    static QString mountPoint(const QByteArray &type, const QByteArray &option)
    {
        QFile mounts(QStringLiteral("/proc/self/mountinfo"));
        if (!mounts.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : mounts.readAll().split('\n')) {
            // id parent major:minor root mount-point options … - type source super-options
            const qsizetype dash = line.indexOf(" - ");
            if (dash < 0)
                continue;
            const QList<QByteArray> before = line.left(dash).split(' ');
            const QList<QByteArray> after = line.mid(dash + 3).split(' ');
            if (before.size() < 5 || after.size() < 3 || after[0] != type || before[3] != "/")
                continue;
            if (option.isEmpty() || after[2].split(',').contains(option))
                return QFile::decodeName(before[4]);
        }
        return {};
    }

    QByteArray read(QStringView file) const { return read(m_folder, file); }
    static QByteArray read(const QString &folder, QStringView file)
    {
        QFile f(folder + u'/' + file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool write(const QString &folder, QStringView file, qint64 value)
    {
        QFile f(folder + u'/' + file);
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(value)) > 0 && f.flush();
    }

    QString m_folder;
    QString m_why;
    bool m_version2 = false;
    bool m_byRoot = false; // made by sudo, for this user
    std::unique_ptr<CleanupGuard> m_guard;
};

} // namespace test_support
