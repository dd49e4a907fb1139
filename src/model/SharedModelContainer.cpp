#include "model/SharedModelContainer.h"

#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/StoreMigration.h"

#include <QUrl>

ModelContext& sharedModelContainer()
{
    static ModelContext* const context = makeSharedModelContainer().release();
    return *context;
}

std::unique_ptr<ModelContext> makeSharedModelContainer()
{
    Result<QString> home = FileUtils::applicationSupportDirectory();
    if (!home)
        qFatal("Could not create ModelContainer: %s", qPrintable(home.error().description));
    printLine(QUrl::fromLocalFile(home.value() + "/").toString());
    const QString storePath = StoreMigration().migrate(home.value());
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(storePath);
    if (!opened)
        qFatal("Could not create ModelContainer: %s", qPrintable(opened.error().description));
    return std::move(opened.value());
}
