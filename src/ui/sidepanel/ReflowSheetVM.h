#pragma once

#include "ui/sidepanel/SidePanelServices.h"

#include <QObject>
#include <QString>
#include <QStringList>

// One showing of the reflow sheet: the mode and both limits are loaded from the job's SubtitleReflowVM,
// moved only here, and copied back on "Reflow", which starts the reflow and closes the sheet. The job's
// stored status is left alone: the reflow's busy state lives in its view model, so a crash mid-reflow
// never leaves a job marked running (which the next start would queue and transcribe again).
class ReflowSheetVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(int modeIndex READ modeIndex WRITE setModeIndex NOTIFY changed)
    Q_PROPERTY(QStringList modeNames READ modeNames CONSTANT)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(int limit READ limit NOTIFY changed)
    Q_PROPERTY(int sliderFrom READ sliderFrom NOTIFY changed)
    Q_PROPERTY(int sliderTo READ sliderTo NOTIFY changed)
    Q_PROPERTY(int maxCPL READ maxCPL NOTIFY changed)
    Q_PROPERTY(int maxWPL READ maxWPL NOTIFY changed)
    Q_PROPERTY(bool canReflow READ canReflow NOTIFY changed)
    Q_PROPERTY(QString engineNote READ engineNote CONSTANT)

public:
    ReflowSheetVM(const SidePanelServices& services, QObject* parent = nullptr);

    int modeIndex() const { return m_wpl ? 1 : 0; }
    void setModeIndex(int index);
    QStringList modeNames() const;
    QString caption() const;
    QString hint() const;
    int limit() const { return m_wpl ? m_maxWPL : m_maxCPL; }
    int sliderFrom() const { return m_wpl ? 3 : 20; }
    int sliderTo() const { return m_wpl ? 20 : 120; }
    int maxCPL() const { return m_maxCPL; }
    int maxWPL() const { return m_maxWPL; }
    bool canReflow() const;
    // The note on transcripts that have no timed words, naming this system's engine.
    QString engineNote() const;

    // The slider's value, cut towards zero and kept within the selected mode's range.
    Q_INVOKABLE void setLimit(double value);
    // "Reflow" (or Return): ignored while a reflow of the job runs.
    Q_INVOKABLE void confirm();
    // "Cancel" (or Escape): nothing changes.
    Q_INVOKABLE void cancel();

signals:
    void changed();
    void closeRequested();

private:
    SidePanelServices m_services;
    bool m_wpl = false;
    int m_maxCPL = 60;
    int m_maxWPL = 10;
};
