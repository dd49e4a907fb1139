#pragma once

#include "ui/sidepanel/SidePanelServices.h"

#include <QObject>
#include <QPointer>

class JobFieldSaver;

// The Settings tab: the job's name and display options are written to the record by the controls; each
// change saves once, and switching the subtitles on asks the transcript to bring the played segment back.
class DisplaySettingsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* job READ job CONSTANT)
    Q_PROPERTY(int displayModeIndex READ displayModeIndex WRITE setDisplayModeIndex NOTIFY jobChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY jobChanged)

public:
    static constexpr int minFontSize = 12;
    static constexpr int maxFontSize = 19;

    DisplaySettingsVM(const SidePanelServices& services, QObject* parent = nullptr);

    QObject* job() const;
    int displayModeIndex() const;
    void setDisplayModeIndex(int index);
    double fontSize() const;
    // The slider's value, rounded half away from zero and kept within the slider's range.
    void setFontSize(double value);

signals:
    void jobChanged();

private:
    SidePanelServices m_services;
    JobFieldSaver* m_saver;
};
