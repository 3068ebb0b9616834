#pragma once

// A temporary folder where a user's own files would be. The drive list leaves out volumes
// mounted under system folders (/tmp, /var, /usr, …), so fake volumes must not sit there,
// wherever the build tree happens to be: the home folder is the user's own place.

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace test_support {

inline std::unique_ptr<QTemporaryDir> userTemporaryDir()
{
    return std::make_unique<QTemporaryDir>(QDir::homePath() +
                                           QStringLiteral("/sayarino-test-XXXXXX"));
}

} // namespace test_support
