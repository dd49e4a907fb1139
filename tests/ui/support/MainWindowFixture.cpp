/*
 * Builds the view models behind the main window on top of an onboarding fixture and hands them to
 * a QML harness by name. The settings, store context and model catalogues come from the onboarding
 * fixture, and the job list built on them is shared by the window, list, page and search objects.
 * The constructor also makes the one connection needed between them, from the chosen category to
 * the list. The fixture keeps references and raw pointers to what it is given, so those objects
 * have to outlive it.
 */
#include "MainWindowFixture.h"

#include "ui/shell/PopupTextVM.h"

#include "FakeMediaBackend.h"
#include "QmlHarness.h"

#include "ai/UnavailableLanguageModel.h"
#include "engines/runners/AppleModelVM.h"
#include "pipeline/TranscribeJobListVM.h"
#include "processing/LanguageDetectVM.h"
#include "ui/joblist/DashboardCardsVM.h"
#include "ui/joblist/JobListVM.h"
#include "ui/joblist/JobRowActions.h"
#include "ui/joblist/LibrarySearchVM.h"
#include "ui/jobpage/JobPages.h"
#include "ui/shell/MainWindowVM.h"
#include "ui/shell/SheetPresenter.h"

#include <QCoreApplication>

// Members are initialised in the order the class declares them, whatever the order written here.
// The job list dereferences apple and languageDetect, and the main window dereferences jobList and
// sheets, so those must be declared earlier.
MainWindowFixture::MainWindowFixture(OnboardingFixture& onboarding, GlobalContextVM& globalContext, Scheduler& scheduler,
                                     JobPages::BackendFactory backend)
    : sheets(std::make_unique<SheetPresenter>()),
      apple(std::make_unique<AppleModelVM>(*onboarding.context)),
      languageDetect(std::make_unique<LanguageDetectVM>()),
      // Notifications go to a bus that never connects.
      jobList(std::make_unique<TranscribeJobListVM>(*onboarding.settings, *onboarding.context, *onboarding.sottovox,
                                                    *onboarding.marlowave, onboarding.whisperCpp.get(), *apple,
                                                    *languageDetect, QDBusConnection(QStringLiteral("none")))),
      mainWindow(std::make_unique<MainWindowVM>(
          *jobList, *onboarding.settings, globalContext, scheduler, *sheets,
          BulkModelCatalogues{onboarding.marlowave.get(), onboarding.sottovox.get(), onboarding.whisperCpp.get(),
                              apple.get()})),
      jobListVM(std::make_unique<JobListVM>(*jobList, scheduler)),
      rowActions(std::make_unique<JobRowActions>()),
      dashboardCards(std::make_unique<DashboardCardsVM>())
{
    popupText = std::make_unique<PopupTextVM>(scheduler);
    // Collects raw pointers to objects owned here or by the onboarding fixture; each one is
    // created before it is put in.
    JobPages::Services pages;
    pages.jobList = jobList.get();
    pages.popup = popupText.get();
    pages.scheduler = &scheduler;
    pages.chat = {onboarding.settings.get(), &globalContext, onboarding.context.get(),
                  std::make_shared<UnavailableLanguageModel>(), {}};
    pages.backend = std::move(backend);
    // A test that passes no factory gets a player whose clock it moves by hand, so no media is
    // played.
    if (!pages.backend)
        pages.backend = [] { return std::make_unique<FakeMediaBackend>(); };
    pages.sheets = sheets.get();
    jobPages = std::make_unique<JobPages>(pages);
    librarySearch = std::make_unique<LibrarySearchVM>(onboarding.context->storePath(), *jobList);
    jobListVM->setSheetPresenter(sheets.get());
    // The platform catalogue publishes its row on its first turn, which runs here so that it cannot replace
    // the rows a test publishes later.
    QCoreApplication::sendPostedEvents(apple.get(), QEvent::MetaCall);
    // The list view model is the context object, so the connection ends with it. Only later
    // changes are passed on; the category selected at this moment is not copied.
    QObject::connect(mainWindow.get(), &MainWindowVM::selectedCategoryChanged, jobListVM.get(),
                     [this] { jobListVM->setCategory(mainWindow->selectedCategory()); });
}

// Defined here because deleting through unique_ptr needs the complete types, which the includes
// above supply.
MainWindowFixture::~MainWindowFixture() = default;

void MainWindowFixture::exposeTo(QmlHarness& harness)
{
    // These names are the ones QML looks up. Ownership stays with the fixture, so it must live as
    // long as the QML that uses them.
    harness.expose("mainWindowVM", mainWindow.get());
    harness.expose("sheetPresenter", sheets.get());
    harness.expose("jobListVM", jobListVM.get());
    harness.expose("jobRowActions", rowActions.get());
    harness.expose("dashboardCardsVM", dashboardCards.get());
    harness.expose("jobPages", jobPages.get());
    harness.expose("librarySearch", librarySearch.get());
}
