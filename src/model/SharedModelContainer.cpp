/*
 * Opens the program's one model context: finds the data folder, prints it, takes the store path
 * from the migration and opens the store there. Failing to find the folder or open the store ends
 * in stop(), so a presenter has to be set before the first use of the context.
 */
#include "model/SharedModelContainer.h"

#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/StoreMigration.h"

#include <QUrl>

namespace {

StoreFailurePresenter& presenter()
{
    static StoreFailurePresenter shown;
    return shown;
}

[[noreturn]] void stop(const AppError& error, const QString& storePath)
{
    const QString message = storeFailureMessage(error);
    if (presenter())
        presenter()(message, storePath);
    // The message goes through "%s" so that a percent sign in it is not taken as a format.
    qFatal("%s", qPrintable(message));
}

} // namespace

ModelContext& sharedModelContainer()
{
    // Released from its owner, so the context is not destroyed at exit.
    static ModelContext* const context = makeSharedModelContainer().release();
    return *context;
}

void setStoreFailurePresenter(StoreFailurePresenter shown)
{
    presenter() = std::move(shown);
}

QString storeFailureMessage(const AppError& error)
{
    return "Could not create ModelContainer: " + error.description;
}

std::unique_ptr<ModelContext> makeSharedModelContainer()
{
    Result<QString> home = FileUtils::applicationSupportDirectory();
    if (!home)
        stop(home.error(), QString());
    printLine(QUrl::fromLocalFile(home.value() + "/").toString());
    const QString storePath = StoreMigration().migrate(home.value());
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(storePath);
    if (!opened)
        stop(opened.error(), storePath);
    return std::move(opened.value());
}
