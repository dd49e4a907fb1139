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
    // "progress", "preparing", "downloaded" or "download".
    Q_PROPERTY(QString control READ control NOTIFY changed)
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

    // Set while a download started from the sheet for this row has not yet published progress.
    void setPreparing(bool preparing);

signals:
    void changed();

private:
    QPointer<SottovoxModel> m_row;
    ModelType m_engine;
    bool m_isTiny;
    bool m_preparing = false;
};
