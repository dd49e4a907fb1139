#pragma once

#include "capture/LiveTranscriber.h"

#include <QList>
#include <QPointer>
#include <QString>

class EngineModelCatalogue;
class SottovoxModel;
class SystemSettingVM;

// Which model gives live text. The one chosen for live text on the Transcription tab when it is on disk and
// can run live; else the one a job would use, when it can; else the first on disk that can. Whisper models
// (Sottovox and whisper.cpp), Parakeet models and the on-device recogniser run live.
class LiveModelChoice {
public:
    static constexpr const char* settingKey = "liveTranscriptModelID";
    static constexpr int whisperThreads = 4;

    struct Choice {
        QPointer<SottovoxModel> row;
        // What the panel names beside its switch.
        QString engineName;
        LiveTranscriber::RecognizerFactory factory;
        // Why there is no choice; empty when there is one.
        QString reason;
    };

    // Catalogues in the order a job searches them.
    LiveModelChoice(QList<EngineModelCatalogue*> catalogues, SystemSettingVM& settings);

    Choice choose() const { return choose(chosenID()); }
    // The model of this id when it can run live; an empty id chooses as live text does without a choice.
    Choice choose(const QString& modelID) const;
    // The models on disk that can run live, in search order.
    QList<SottovoxModel*> liveModels() const;
    static bool canRunLive(const SottovoxModel& row);
    // The id chosen for live text; empty: the one a job would use.
    static QString chosenID();
    static void setChosenID(const QString& id);
    static QString noModelText();

private:
    Choice choiceFor(SottovoxModel* row) const;
    Choice sottovoxChoice(SottovoxModel* row, const QString& languageId) const;
    Choice parakeetChoice(SottovoxModel* row) const;

    QList<EngineModelCatalogue*> m_catalogues;
    SystemSettingVM& m_settings;
};
