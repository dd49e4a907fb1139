/*
 * Declares the state behind a sheet for adding web downloads. Only the text and the audio or video
 * choice are stored; the count and the two texts are computed from the text on each read, which is
 * why they share its change signal. Results leave through a callback that receives the jobs and a
 * signal that asks for dismissal.
 */
#pragma once

#include "model/Scheduler.h"

#include <QObject>
#include <QStringList>

#include <functional>

class GlobalContextVM;
class SystemSettingVM;
class TranscribeJob;

// The web-video sheet: links pasted one per line (only those starting "https://" count), audio or video,
// and one downloading job per link handed to the window when the user adds them.
class UrlDownloadVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    Q_PROPERTY(bool isVideo READ isVideo WRITE setIsVideo NOTIFY isVideoChanged)
    Q_PROPERTY(int validCount READ validCount NOTIFY urlStringChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY urlStringChanged)
    Q_PROPERTY(QString addButtonTitle READ addButtonTitle NOTIFY urlStringChanged)

public:
    // The wait between asking for dismissal and opening the settings sheet.
    static constexpr std::chrono::milliseconds settingsDelay{100};
    using JobCreated = std::function<void(TranscribeJob*)>;

    // The settings, context and scheduler are kept as references, so they must outlive this
    // object's use of them.
    UrlDownloadVM(const SystemSettingVM& settings, GlobalContextVM& globalContext, Scheduler& scheduler,
                  JobCreated onJobCreated, QObject* parent = nullptr);

    QString urlString() const { return m_urlString; }
    void setUrlString(const QString& text);
    bool isVideo() const { return m_isVideo; }
    void setIsVideo(bool video);

    static QStringList parseDownloadURLs(const QString& text);
    // Parses the whole text again on each call, so there is no stored count to keep in step with
    // it.
    int validCount() const { return int(parseDownloadURLs(m_urlString).size()); }
    QString statusText() const;
    QString addButtonTitle() const;

    Q_INVOKABLE void addDownloadsToQueue();
    Q_INVOKABLE void openYouTubeSettings();

signals:
    void urlStringChanged();
    void isVideoChanged();
    // Only a request: whoever presents the sheet has to close it.
    void dismissRequested();

private:
    const SystemSettingVM& m_settings;
    GlobalContextVM& m_globalContext;
    Scheduler& m_scheduler;
    JobCreated m_onJobCreated;
    QString m_urlString;
    bool m_isVideo = false;
};
