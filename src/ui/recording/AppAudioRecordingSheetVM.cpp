/*
 * Presents the recorder's application list to the picker and writes the choice back to the
 * recorder, keeping only the search text itself. Changes to the list, the selection or the search
 * are announced by the one signal appsChanged, on which the view reads the properties again.
 * select() runs the start callback and then asks for the sheet to be dismissed.
 */
#include "ui/recording/AppAudioRecordingSheetVM.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/RunningApplications.h"
#include "ui/recording/AppItemIcon.h"

AppAudioRecordingSheetVM::AppAudioRecordingSheetVM(AppAudioRecordingVM& recorder, std::function<void()> onStart,
                                                   QObject* parent)
    : QObject(parent), m_recorder(recorder), m_onStart(std::move(onStart))
{
    connect(&m_recorder, &AppAudioRecordingVM::availableAppsChanged, this, &AppAudioRecordingSheetVM::appsChanged);
    connect(&m_recorder, &AppAudioRecordingVM::selectedAppChanged, this, &AppAudioRecordingSheetVM::appsChanged);
}

void AppAudioRecordingSheetVM::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit appsChanged();
}

QVariantList AppAudioRecordingSheetVM::filteredApps() const
{
    QVariantList apps;
    const std::optional<AppItem>& chosen = m_recorder.selectedApp();
    // The chosen application is looked up again in the present list, and the entry equal to the
    // result is marked. With no choice or no match, no entry is marked.
    const std::optional<AppItem> selected =
        chosen ? RunningApplications::currentStream(m_recorder.availableApps(), *chosen) : std::nullopt;
    for (const AppItem& app : m_recorder.availableApps()) {
        // An empty search keeps the whole list; otherwise the stream's name must contain the text,
        // whatever its case.
        if (!m_searchText.isEmpty() && !app.name.contains(m_searchText, Qt::CaseInsensitive))
            continue;
        apps.append(QVariantMap{{QStringLiteral("id"), app.id()},
                                {QStringLiteral("name"), AppItemIcon::name(app)},
                                {QStringLiteral("icon"), AppItemIcon::of(app)},
                                {QStringLiteral("selected"), selected && *selected == app}});
    }
    return apps;
}

bool AppAudioRecordingSheetVM::isLoading() const
{
    return !m_recorder.appsLoaded() && m_recorder.appsError().isEmpty();
}

QString AppAudioRecordingSheetVM::errorText() const
{
    return m_recorder.appsError();
}

bool AppAudioRecordingSheetVM::isEmpty() const
{
    return m_recorder.appsLoaded() && m_recorder.availableApps().isEmpty();
}

QString AppAudioRecordingSheetVM::emptyText()
{
    return QStringLiteral("No application is playing audio. Start playing sound in an application and it appears here.");
}

bool AppAudioRecordingSheetVM::canSelect() const
{
    return m_recorder.isSelectedAppPlaying();
}

void AppAudioRecordingSheetVM::refresh()
{
    m_recorder.loadAvailableApps();
}

void AppAudioRecordingSheetVM::choose(const QString& appId)
{
    // An id no longer in the list, as when the application left after the view was drawn, leaves
    // the selection as it was.
    for (const AppItem& app : m_recorder.availableApps())
        if (app.id() == appId) {
            m_recorder.setSelectedApp(app);
            return;
        }
}

void AppAudioRecordingSheetVM::select()
{
    // Checked again here because the application may have stopped playing since the view last read
    // canSelect.
    if (!canSelect())
        return;
    m_onStart();
    emit dismissRequested();
}

void AppAudioRecordingSheetVM::cancel()
{
    emit dismissRequested();
}
