#pragma once

#include <QString>

namespace text_file {

// The file named by the folder list's path and the typed name. A folder that already ends in the
// separator (the root "/") is followed by the name directly, any other by "/" and the name. The
// name is taken as typed: it may be empty (the path then names the folder) or hold sub-folders.
QString targetPath(const QString &folder, const QString &name);

} // namespace text_file
