#pragma once

#include "ui/jobpage/MediaBackend.h"
#include "ui/jobpage/TranscribeAIChatViewVM.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class GlobalContextVM;
class PopupTextVM;
class Scheduler;
class SheetPresenter;
class TranscribeJobDownloadingVM;
class TranscribeJobListVM;
class TranscribeJobViewVM;

// Makes the page of the job the window shows, from the job's view models in the list's registry; one
// page at a time, dropped when another job or none is shown.
class JobPages : public QObject {
    Q_OBJECT
public:
    using BackendFactory = std::function<std::unique_ptr<MediaBackend>()>;

    struct Services {
        TranscribeJobListVM* jobList = nullptr;
        TranscribeJobDownloadingVM* downloads = nullptr;
        PopupTextVM* popup = nullptr;
        Scheduler* scheduler = nullptr;
        TranscribeAIChatViewVM::Services chat;
        // The real player unless a test brings its own.
        BackendFactory backend;
        // Shows the page's export sheet.
        SheetPresenter* sheets = nullptr;
    };

    explicit JobPages(Services services, QObject* parent = nullptr);
    ~JobPages() override;

    // The page of this job, made on first request; none for no job.
    Q_INVOKABLE QObject* pageFor(QObject* job);
    TranscribeJobViewVM* page() const;

private:
    void dropPage();

    Services m_services;
    QPointer<TranscribeJobViewVM> m_page;
};
