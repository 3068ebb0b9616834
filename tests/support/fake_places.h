#pragma once

// A mount table and a current folder of the test's own for as long as it lives; the system's
// come back when it goes.
//
// The fake volumes are real folders inside one folder of the test's, wherever that is: the
// table names it as the folder its volumes are mounted in, so the drive list keeps them also
// under /tmp or /var, where a real system's mounts belong to the system.

#include "runtime/gui/application.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace test_support {

class FakePlaces
{
public:
    FakePlaces(runtime::Places::VolumeSource volumes, runtime::Places::FolderSource currentFolder,
               const QString &volumeFolder)
        : m_places(runtime::Application::instance().places()),
          m_volumes(m_places.setVolumeSource(std::move(volumes))),
          m_currentFolder(m_places.setCurrentFolderSource(std::move(currentFolder))),
          m_mediaFolders(m_places.setMediaFolders({volumeFolder}))
    { }
    ~FakePlaces()
    {
        m_places.setVolumeSource(std::move(m_volumes));
        m_places.setCurrentFolderSource(std::move(m_currentFolder));
        m_places.setMediaFolders(std::move(m_mediaFolders));
    }
    FakePlaces(const FakePlaces &) = delete;
    FakePlaces &operator=(const FakePlaces &) = delete;

    // What the system's watch does when its table changes: the lists read the table again.
    void tableChanged() { Q_EMIT m_places.volumesChanged(); }

private:
    runtime::Places &m_places;
    runtime::Places::VolumeSource m_volumes;
    runtime::Places::FolderSource m_currentFolder;
    QStringList m_mediaFolders;
};

// Fake volumes in a scratch folder of the test's own: the folders it makes there, and from
// mount() on, a mount table that names some of them, read again each time the lists look.
// Everything goes with the fixture, the table first.
class FakeVolumes
{
public:
    bool isValid() const { return m_tree.isValid(); }
    // The scratch folder, and a path inside it.
    QString root() const { return m_tree.path(); }
    QString path(const QString &relative) const { return m_tree.filePath(relative); }

    // Each folder, a path inside the scratch folder, with the folders above it.
    bool makeFolders(const QStringList &folders) const
    {
        QDir tree(m_tree.path());
        for (const QString &folder : folders)
            if (!tree.mkpath(folder))
                return false;
        return true;
    }

    // The table and the current folder the lists see from now on.
    void mount(std::vector<runtime::Volume> table, runtime::Places::FolderSource currentFolder)
    {
        volumes = std::move(table);
        m_places.emplace([this] { return volumes; }, std::move(currentFolder), m_tree.path());
    }
    // The table: a test that changes it calls tableChanged(), as the system's watch would.
    std::vector<runtime::Volume> volumes;
    void tableChanged() { m_places->tableChanged(); }

private:
    QTemporaryDir m_tree;
    std::optional<FakePlaces> m_places;
};

} // namespace test_support
