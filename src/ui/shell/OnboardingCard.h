#pragma once

#include "model/ModelType.h"
#include "model/SottovoxModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

// One model card of the onboarding sheet: a catalogue row, the engine that downloads it, and what its
// download control shows.
class OnboardingCard : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isTiny READ isTiny CONSTANT)
    Q_PROPERTY(QString desc READ desc NOTIFY changed)
    Q_PROPERTY(QString volumn READ volumn NOTIFY changed)
    // Only recommended rows carry the "Recommended" label; the whisper.cpp rows are listed without it.
    Q_PROPERTY(bool recommended READ recommended NOTIFY changed)
    // "progress", "preparing", "downloaded", "unavailable" or "download".
    Q_PROPERTY(QString control READ control NOTIFY changed)
    // Why the row cannot be had on this system; empty when it can.
    Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY changed)
    // Why the last download failed; empty while none has, or once another starts.
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY changed)
    // The engine's name, shown when another card bears the same title.
    Q_PROPERTY(QString engineName READ engineName CONSTANT)
    Q_PROPERTY(bool showsEngine READ showsEngine NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)

public:
    OnboardingCard(SottovoxModel& row, ModelType engine, bool isTiny, QObject* parent = nullptr);

    SottovoxModel* row() const { return m_row; }
    ModelType engine() const { return m_engine; }
    QString title() const;
    bool isTiny() const { return m_isTiny; }
    QString desc() const;
    QString volumn() const;
    bool recommended() const;
    QString control() const;
    double progress() const;
    QString percentText() const;
    QString unavailableReason() const;
    QString downloadError() const;
    QString engineName() const;
    bool showsEngine() const { return m_showsEngine; }
    void setShowsEngine(bool shows);

    // Set while a download started from the sheet for this row has not yet published progress.
    void setPreparing(bool preparing);

signals:
    void changed();

private:
    QPointer<SottovoxModel> m_row;
    ModelType m_engine;
    bool m_isTiny;
    bool m_preparing = false;
    bool m_showsEngine = false;
};
