/*
 * Answers which cards the dashboard shows and which of them pulse. The installed flags are settled
 * at construction, while the icons stay empty until refreshIcons first runs. The application dots
 * are derived from the recording flag and bundle identifier together, so at most one of the Zoom,
 * Teams and general application dots is lit; the microphone dot is independent of them.
 */
#include "ui/joblist/DashboardCardsVM.h"

#include "platform/InstalledApplications.h"

namespace {

const QString zoomId = QStringLiteral("us.zoom.xos");
// Either identifier counts as Teams. The order matters for the icon: the second is asked only when
// the first gives none.
const QString teamsIds[] = {QStringLiteral("com.microsoft.teams"), QStringLiteral("com.microsoft.teams2")};

std::optional<QUrl> iconUrl(const QString& bundleId)
{
    const std::optional<QString> path = InstalledApplications::appIconForBundleID(bundleId);
    return path ? std::optional(QUrl::fromLocalFile(*path)) : std::nullopt;
}

} // namespace

DashboardCardsVM::DashboardCardsVM(QObject* parent)
    : QObject(parent), m_isZoomInstalled(InstalledApplications::isAppInstalled(zoomId)),
      m_isTeamsInstalled(InstalledApplications::isAppInstalled(teamsIds[0])
                         || InstalledApplications::isAppInstalled(teamsIds[1]))
{
}

// Zoom's icon may go missing; Teams keeps the one it had when neither identifier gives one.
void DashboardCardsVM::refreshIcons()
{
    if (m_isZoomInstalled)
        m_zoomIcon = iconUrl(zoomId).value_or(QUrl());
    if (m_isTeamsInstalled) {
        std::optional<QUrl> teams = iconUrl(teamsIds[0]);
        if (!teams)
            teams = iconUrl(teamsIds[1]);
        if (teams)
            m_teamsIcon = *teams;
    }
    emit iconsChanged();
}

void DashboardCardsVM::setMicRecording(bool recording)
{
    if (recording == m_micRecording)
        return;
    m_micRecording = recording;
    emit dotsChanged();
}

void DashboardCardsVM::setAppRecording(bool recording, const std::optional<QString>& bundleId)
{
    // The identifier is compared too, so a change of application during a running recording still
    // updates the dots.
    if (recording == m_appRecording && bundleId == m_appBundleId)
        return;
    m_appRecording = recording;
    m_appBundleId = bundleId;
    emit dotsChanged();
}

std::optional<QString> DashboardCardsVM::recordedApp() const
{
    // The stored identifier counts only while a recording runs, so one reported along with a stop
    // lights no dot.
    return m_appRecording ? m_appBundleId : std::nullopt;
}

bool DashboardCardsVM::recordingAppDot() const
{
    const std::optional<QString> app = recordedApp();
    // The general dot stands in for applications without a card of their own. A recording with no
    // identifier lights none of the three.
    return app && !zoomDot() && !teamsDot();
}

bool DashboardCardsVM::zoomDot() const
{
    // An empty optional never equals a string, so no separate test is needed here.
    return recordedApp() == zoomId;
}

bool DashboardCardsVM::teamsDot() const
{
    const std::optional<QString> app = recordedApp();
    return app && (*app == teamsIds[0] || *app == teamsIds[1]);
}
