/*
 * Keeps the pasted text and works everything else out from it. The count, the status text, the
 * button title and the adding of jobs all go through parseDownloadURLs, so the number shown
 * matches the number of jobs made. Both ways out ask for the sheet to be dismissed: adding does so
 * after handing over the jobs, opening the settings does so first and continues after a delay.
 */
#include "ui/intake/UrlDownloadVM.h"

#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "ui/shell/GlobalContextVM.h"

#include <QPointer>
#include <QRegularExpression>

UrlDownloadVM::UrlDownloadVM(const SystemSettingVM& settings, GlobalContextVM& globalContext, Scheduler& scheduler,
                             JobCreated onJobCreated, QObject* parent)
    : QObject(parent), m_settings(settings), m_globalContext(globalContext), m_scheduler(scheduler),
      m_onJobCreated(std::move(onJobCreated))
{
}

void UrlDownloadVM::setUrlString(const QString& text)
{
    if (text == m_urlString)
        return;
    m_urlString = text;
    emit urlStringChanged();
}

void UrlDownloadVM::setIsVideo(bool video)
{
    if (video == m_isVideo)
        return;
    m_isVideo = video;
    emit isVideoChanged();
}

QStringList UrlDownloadVM::parseDownloadURLs(const QString& text)
{
    QStringList links;
    // Splits at line feeds, carriage returns and the Unicode line and paragraph separators. A
    // "\r\n" pair leaves an empty piece between its two characters, which the prefix test drops.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]")))) {
        const QString link = line.trimmed();
        // The test is case-sensitive and runs on the trimmed line, so leading spaces do no harm.
        // Repeated links are kept: the same one twice makes two jobs.
        if (link.startsWith(QLatin1String("https://")))
            links.append(link);
    }
    return links;
}

QString UrlDownloadVM::statusText() const
{
    const int count = validCount();
    if (count == 0)
        return QStringLiteral("Downloads will be added to the queue and processed automatically.");
    return QStringLiteral("Found %1 valid URL%2. All downloads will be added to the queue and processed automatically.")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString UrlDownloadVM::addButtonTitle() const
{
    const int count = validCount();
    return count < 2 ? QStringLiteral("Add to Download Queue") : QStringLiteral("Add %1 Downloads to Queue").arg(count);
}

void UrlDownloadVM::addDownloadsToQueue()
{
    for (const QString& link : parseDownloadURLs(m_urlString)) {
        auto* job = new TranscribeJob(m_isVideo ? JobType::youtube : JobType::youtubeAudio, link, QString(), QString());
        job->setSourceUrl(link);
        job->setJobStatus(JobStatus::downloading);
        job->setTranslateEngine(m_settings.translateEngine());
        // The job is filled in completely before it is handed over; nothing here keeps or deletes
        // it afterwards. The callback must not be empty, since calling an empty std::function
        // throws.
        m_onJobCreated(job);
    }
    emit dismissRequested();
}

void UrlDownloadVM::openYouTubeSettings()
{
    emit dismissRequested();
    // The delayed call may run after this sheet is gone, so it captures a guarded pointer to the
    // context and not this.
    QPointer<GlobalContextVM> context(&m_globalContext);
    m_scheduler.schedule(settingsDelay, [context] {
        if (!context)
            return;
        // Set before the sheet is shown, so that the tab is already chosen when it appears.
        context->setInitSettingsTab(SettingsTab::youtube);
        context->setShowSettingsSheet(true);
    });
}
