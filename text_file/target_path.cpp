/*
 * Joins path strings without consulting the disk.
 */
#include "target_path.h"

namespace text_file {

QString targetPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(u'/'))
        return folder + name;
    // An empty folder gives "/name" here.
    return folder + u'/' + name;
}

} // namespace text_file
