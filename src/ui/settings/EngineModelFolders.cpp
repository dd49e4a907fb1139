/*
 * Resolves, and creates when missing, the folder that holds an engine's models; two engines use
 * the shared subdirectory helper, while parakeet builds its path by hand under the application
 * support directory.
 */
#include "ui/settings/EngineModelFolders.h"

#include "model/FileUtils.h"

#include <QDir>

Result<QString> EngineModelFolders::whisperCpp()
{
    return FileUtils::appSupportSubdirectory(QStringLiteral("whisper-cpp-model"));
}

Result<QString> EngineModelFolders::parakeet()
{
    Result<QString> home = FileUtils::applicationSupportDirectory();
    if (!home)
        return home.error();
    const QString folder = home.value() + QStringLiteral("/Marlowave/Models");
    // mkpath also succeeds when the folder already exists, so asking again is harmless.
    if (!QDir().mkpath(folder))
        return AppError{QStringLiteral("EngineModelFolders"), 1, QStringLiteral("Could not create ") + folder, {}};
    return folder;
}

Result<QString> EngineModelFolders::sottovox()
{
    return FileUtils::appSupportSubdirectory(QStringLiteral("sottovox-models"));
}
