#pragma once

#include "OnboardingFixture.h"

#include "ui/jobpage/JobPages.h"

#include <memory>

class AppleModelVM;
class DashboardCardsVM;
class GlobalContextVM;
class JobListVM;
class JobRowActions;
class LibrarySearchVM;
class LanguageDetectVM;
class MainWindowVM;
class PopupTextVM;
class QmlHarness;
class Scheduler;
class SheetPresenter;
class TranscribeJobListVM;

// The job registry over the onboarding fixture's store, and the main window's, job list's, library
// search's and job pages' view models over it, as the application hands them to the views.
class MainWindowFixture {
public:
    // Pages play through FakeMediaBackend unless the test brings another player.
    MainWindowFixture(OnboardingFixture& onboarding, GlobalContextVM& globalContext, Scheduler& scheduler,
                      JobPages::BackendFactory backend = {});
    ~MainWindowFixture();

    void exposeTo(QmlHarness& harness);

    std::unique_ptr<SheetPresenter> sheets;
    std::unique_ptr<AppleModelVM> apple;
    std::unique_ptr<LanguageDetectVM> languageDetect;
    std::unique_ptr<TranscribeJobListVM> jobList;
    std::unique_ptr<MainWindowVM> mainWindow;
    std::unique_ptr<JobListVM> jobListVM;
    std::unique_ptr<JobRowActions> rowActions;
    std::unique_ptr<DashboardCardsVM> dashboardCards;
    std::unique_ptr<PopupTextVM> popupText;
    std::unique_ptr<JobPages> jobPages;
    std::unique_ptr<LibrarySearchVM> librarySearch;
};
