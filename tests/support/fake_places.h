#pragma once

// A mount table and a current folder of the test's own for as long as it lives; the system's
// come back when it goes.

#include "runtime/gui/application.h"

namespace test_support {

class FakePlaces
{
public:
    FakePlaces(runtime::Places::VolumeSource volumes, runtime::Places::FolderSource currentFolder)
        : m_places(runtime::Application::instance().places()),
          m_volumes(m_places.setVolumeSource(std::move(volumes))),
          m_currentFolder(m_places.setCurrentFolderSource(std::move(currentFolder)))
    { }
    ~FakePlaces()
    {
        m_places.setVolumeSource(std::move(m_volumes));
        m_places.setCurrentFolderSource(std::move(m_currentFolder));
    }
    FakePlaces(const FakePlaces &) = delete;
    FakePlaces &operator=(const FakePlaces &) = delete;

private:
    runtime::Places &m_places;
    runtime::Places::VolumeSource m_volumes;
    runtime::Places::FolderSource m_currentFolder;
};

} // namespace test_support
