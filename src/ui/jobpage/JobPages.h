#pragma once

#include "ui/jobpage/MediaBackend.h"
#include "ui/jobpage/TranscribeAIChatViewVM.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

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
    // The job's page, when next shown, opens on this segment with its search holding these words.
    Q_INVOKABLE void landOn(QObject* job, const QString& segmentId, const QString& words);
    TranscribeJobViewVM* page() const;

private:
    void dropPage();
    void land();

    Services m_services;
    QPointer<TranscribeJobViewVM> m_page;
    struct Landing {
        QPointer<QObject> job;
        QString segmentId;
        QString words;
    };
    std::optional<Landing> m_landing;
};
