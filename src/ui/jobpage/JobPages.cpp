/*
 * Keeps at most one current job page: pageFor returns it again for the same job and otherwise
 * drops it and builds another from the job's view models. landOn stores a segment to show and land
 * delivers it once that job's page is current, so the two calls may come in either order.
 */
#include "ui/jobpage/JobPages.h"

#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/QtMediaBackend.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/jobpage/TranscriptPanelVM.h"

namespace {

std::optional<MediaPlayerController::MediaType> mediaTypeOf(JobType type)
{
    switch (type) {
    case JobType::audio:
    case JobType::recording:
    case JobType::app_recording:
    case JobType::dictation:
    case JobType::youtubeAudio:
        return MediaPlayerController::MediaType::audio;
    case JobType::video:
    case JobType::youtube:
        return MediaPlayerController::MediaType::video;
    case JobType::bulk_export:
    case JobType::unknown:
        break;
    }
    return std::nullopt;
}

} // namespace

JobPages::JobPages(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    // A factory and not a single object, because each player is given a backend of its own.
    if (!m_services.backend)
        m_services.backend = [] { return std::make_unique<QtMediaBackend>(); };
}

JobPages::~JobPages()
{
    // Deleted here because as a child it would otherwise go in the QObject destructor, after
    // m_services is already destroyed.
    delete m_page;
}

TranscribeJobViewVM* JobPages::page() const
{
    return m_page;
}

void JobPages::dropPage()
{
    // The player is torn down at once, since the page lives on until the event loop deletes it.
    // dropPage can run in a slot whose context object is the page, so a direct delete would pull
    // it away during that call.
    if (m_page) {
        if (auto* player = qobject_cast<MediaPlayerController*>(m_page->player()))
            player->tearDown();
        m_page->deleteLater();
    }
    m_page = nullptr;
}

QObject* JobPages::pageFor(QObject* job)
{
    auto* record = qobject_cast<TranscribeJob*>(job);
    if (m_page && record && m_page->job() == record) {
        land();
        return m_page;
    }
    // This comes before the null check, so asking for a null job also closes the current page.
    dropPage();
    if (!record || !m_services.jobList)
        return nullptr;
    TranscribeJobListVM& list = *m_services.jobList;
    TranscribeJobVM* jobVM = list.getTranscribeJobVM(record);
    auto* panel = new TranscriptPanelVM(record, jobVM,
                                        {&list, m_services.downloads, m_services.popup, m_services.chat.globalContext,
                                         list.getSubtitleReflowVM(record), m_services.scheduler});
    MediaPlayerController* player = nullptr;
    if (const std::optional<MediaPlayerController::MediaType> type = mediaTypeOf(record->type()))
        player = new MediaPlayerController(*type, *jobVM, record, m_services.backend(), *m_services.scheduler);
    m_page = new TranscribeJobViewVM(record, jobVM, list.getTranslationVM(record), panel, player, m_services.chat,
                                     list.getAIChatVM(record), this);
    m_page->setSheetPresenter(m_services.sheets);
    // A job deleted from elsewhere takes its page along.
    connect(jobVM, &QObject::destroyed, m_page.data(), [this] { dropPage(); });
    if (player)
        player->setUp();
    land();
    return m_page;
}

void JobPages::landOn(QObject* job, const QString& segmentId, const QString& words)
{
    // Replaces a target not yet delivered, so the last call wins.
    m_landing = Landing{job, segmentId, words};
    if (m_page && m_page->job() == job)
        land();
}

void JobPages::land()
{
    // A target for another job stays stored until that job's page is opened. Once shown it is
    // reset, so returning to the page does not jump there again.
    if (!m_landing || !m_page || m_page->job() != m_landing->job)
        return;
    m_page->showSegment(m_landing->segmentId, m_landing->words);
    m_landing.reset();
}
