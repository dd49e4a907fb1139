#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// The dashboard's quick-action cards that change: the Zoom and Teams cards (present when installed, with
// the applications' own icons) and the pulsing dots of the cards whose recording runs. The recorders
// report their state through setMicRecording and setAppRecording.
class DashboardCardsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isZoomInstalled MEMBER m_isZoomInstalled CONSTANT)
    Q_PROPERTY(bool isTeamsInstalled MEMBER m_isTeamsInstalled CONSTANT)
    Q_PROPERTY(QUrl zoomIcon MEMBER m_zoomIcon NOTIFY iconsChanged)
    Q_PROPERTY(QUrl teamsIcon MEMBER m_teamsIcon NOTIFY iconsChanged)
    Q_PROPERTY(bool recordingDot READ recordingDot NOTIFY dotsChanged)
    Q_PROPERTY(bool recordingAppDot READ recordingAppDot NOTIFY dotsChanged)
    Q_PROPERTY(bool zoomDot READ zoomDot NOTIFY dotsChanged)
    Q_PROPERTY(bool teamsDot READ teamsDot NOTIFY dotsChanged)

public:
    // Decides once whether Zoom and Teams are installed.
    explicit DashboardCardsVM(QObject* parent = nullptr);

    // The icons are looked up again each time the header comes on screen.
    Q_INVOKABLE void refreshIcons();

    void setMicRecording(bool recording);
    // An application recording runs, of the application with this bundle identifier (none when no
    // application is selected).
    void setAppRecording(bool recording, const std::optional<QString>& bundleId);

    bool recordingDot() const { return m_micRecording; }
    bool recordingAppDot() const;
    bool zoomDot() const;
    bool teamsDot() const;

signals:
    void iconsChanged();
    void dotsChanged();

private:
    // The bundle identifier of the application being recorded; none while none is.
    std::optional<QString> recordedApp() const;

    bool m_isZoomInstalled = false;
    bool m_isTeamsInstalled = false;
    QUrl m_zoomIcon;
    QUrl m_teamsIcon;
    bool m_micRecording = false;
    bool m_appRecording = false;
    std::optional<QString> m_appBundleId;
};
