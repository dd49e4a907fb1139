#include "engines/runners/ModelRootPath.h"

#include <QFileInfo>

bool ModelRootPath::contains(const QString& root, const QString& path)
{
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString realPath = QFileInfo(path).canonicalFilePath();
    return !realRoot.isEmpty() && realPath.startsWith(realRoot + "/");
}
