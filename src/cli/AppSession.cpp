/*
 * Opens the app's store for a command and builds the settings and model catalogues on top of it.
 * open() finds the data folder, migrates the store, opens it and then constructs the session,
 * returning an error if the folder or the store fails.
 */
#include "cli/AppSession.h"

#include "cli/StoreRefusal.h"
#include "model/FileUtils.h"
#include "model/StoreMigration.h"

#include <QCoreApplication>

Result<std::unique_ptr<AppSession>> AppSession::open()
{
    const Result<QString> home = FileUtils::applicationSupportDirectory();
    if (!home)
        return home.error();
    // Migration comes first because it yields the path to open.
    const QString storePath = StoreMigration().migrate(home.value());
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(storePath);
    if (!opened)
        return AppError{"Store", 1, StoreRefusal::sentence("The app's store", storePath, opened.error()), {}};
    std::unique_ptr<AppSession> session(new AppSession(std::move(opened.value())));
    // The catalogues publish their rows on the event loop's next turn.
    QCoreApplication::processEvents();
    return session;
}

// Members are built in the order the header declares them, so the scheduler, the microphones and
// the store exist before the objects that take references to them, and are destroyed after them.
AppSession::AppSession(std::unique_ptr<ModelContext> store)
    : m_store(std::move(store)),
      m_settings(std::make_unique<SystemSettingVM>(*m_store, m_scheduler, m_microphones)),
      m_sottovox(std::make_unique<SottovoxModelVM>(*m_store, m_scheduler)),
      m_marlowave(std::make_unique<MarlowaveModelVM>(*m_store, m_scheduler)),
      m_whisperCpp(std::make_unique<WhisperCppModelVM>(*m_store, m_scheduler)),
      m_apple(std::make_unique<AppleModelVM>(*m_store))
{
}

AppSession::~AppSession() = default;

QList<SottovoxModel*> AppSession::rowsInSearchOrder() const
{
    return m_sottovox->models() + m_marlowave->models() + m_whisperCpp->models() + m_apple->models();
}
