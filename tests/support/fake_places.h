#pragma once

// A mount table and a current folder of the test's own for as long as it lives; the system's
// come back when it goes.
//
// The fake volumes are real folders inside one folder of the test's, wherever that is: the
// table names it as the folder its volumes are mounted in, so the drive list keeps them also
// under /tmp or /var, where a real system's mounts belong to the system.

#include "runtime/gui/application.h"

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

} // namespace test_support
