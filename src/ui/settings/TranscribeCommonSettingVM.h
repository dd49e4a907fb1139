#pragma once

#include <QList>
#include <QObject>
#include <QVariantList>

class EngineModelCatalogue;
class SottovoxModel;
class SystemSettingVM;

// The Transcription page: the default model, picked from every engine's catalogue; the default language,
// offered as the languages the chosen model knows (the whole table when no row has that id);
// auto-start on import and the on-device summary.
class TranscribeCommonSettingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList modelEntries READ modelEntries NOTIFY modelEntriesChanged)
    Q_PROPERTY(QString defaultModelID READ defaultModelID WRITE setDefaultModelID NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList languages READ languages NOTIFY choicesChanged)
    Q_PROPERTY(QString defaultLanguageID READ defaultLanguageID WRITE setDefaultLanguageID NOTIFY choicesChanged)
    Q_PROPERTY(QString languageNote READ languageNote NOTIFY choicesChanged)
    Q_PROPERTY(QString defaultModelNote READ defaultModelNote NOTIFY defaultModelNoteChanged)
    Q_PROPERTY(QString runningModelID READ runningModelID NOTIFY defaultModelNoteChanged)
    // Live text while recording: the model it uses ("" for the one a job would use) among those on disk that
    // can run live, and the captions window's font size.
    Q_PROPERTY(QVariantList liveModelEntries READ liveModelEntries NOTIFY modelEntriesChanged)
    Q_PROPERTY(QString liveModelID READ liveModelID WRITE setLiveModelID NOTIFY liveChoicesChanged)
    Q_PROPERTY(int captionsFontSize READ captionsFontSize WRITE setCaptionsFontSize NOTIFY liveChoicesChanged)
    // Names and terms, one a line, that Whisper models are prompted with, and what the running model makes of them.
    Q_PROPERTY(QString vocabulary READ vocabulary WRITE setVocabulary NOTIFY vocabularyChanged)
    Q_PROPERTY(QString vocabularyNote READ vocabularyNote NOTIFY vocabularyChanged)
    Q_PROPERTY(bool autoStartOnImport READ autoStartOnImport WRITE setAutoStartOnImport NOTIFY choicesChanged)
    Q_PROPERTY(bool useSummarization READ useSummarization WRITE setUseSummarization NOTIFY choicesChanged)
    Q_PROPERTY(QString summarizationTitle READ summarizationTitle CONSTANT)
    Q_PROPERTY(QString summarizationNote READ summarizationNote CONSTANT)
    // Summaries need an on-device language model, which this system does not have: the switch is off.
    Q_PROPERTY(bool summarizationAvailable READ summarizationAvailable CONSTANT)

public:
    struct Catalogues {
        EngineModelCatalogue& sottovox;
        EngineModelCatalogue& parakeet;
        EngineModelCatalogue& whisperCpp;
        EngineModelCatalogue& platformSpeech;
    };

    TranscribeCommonSettingVM(SystemSettingVM& settings, Catalogues catalogues, QObject* parent = nullptr);

    // The picker's entries top to bottom: {kind: "model", id, name, isDownloaded} or {kind: "divider"}.
    // Parakeet; Sottovox not distilled; Sottovox distilled; then whisper.cpp and platform speech, each
    // after a divider only when it has rows.
    QVariantList modelEntries() const;
    QString defaultModelID() const;
    void setDefaultModelID(const QString& id);
    // The row the default model id names: Sottovox first, then Parakeet, whisper.cpp, platform speech.
    SottovoxModel* selectedModel() const;

    // {id, label} per offered language.
    QVariantList languages() const;
    QString defaultLanguageID() const;
    void setDefaultLanguageID(const QString& id);
    // Why the picker shows no language: the stored one is not among those the chosen model offers (it stays
    // stored until another is picked). Empty while the stored language is offered or none is stored.
    QString languageNote() const;
    // When the default model is not downloaded: that it is not, and which model new jobs use instead (the
    // one a job picks), or that none is downloaded. Empty otherwise.
    QString defaultModelNote() const;
    // The id of the model new jobs use, which the picker shows: the default while it is downloaded, else
    // the one a job picks instead; the default while no model is downloaded.
    QString runningModelID() const;

    // {id, name}: "Default Model" (the one a job would use) first, then each downloaded row that can run live.
    QVariantList liveModelEntries() const;
    static QString liveModelID();
    void setLiveModelID(const QString& id);
    static int captionsFontSize();
    void setCaptionsFontSize(int pixels);

    static QString vocabulary();
    void setVocabulary(const QString& text);
    QString vocabularyNote() const;

    bool autoStartOnImport() const;
    void setAutoStartOnImport(bool on);
    bool useSummarization() const;
    void setUseSummarization(bool on);
    QString summarizationTitle() const;
    QString summarizationNote() const;
    static bool summarizationAvailable() { return false; }

signals:
    void modelEntriesChanged();
    void choicesChanged();
    void defaultModelNoteChanged();
    void liveChoicesChanged();
    void vocabularyChanged();

private:
    QList<EngineModelCatalogue*> searchOrder() const;
    void followRows();
    // The row a new job runs with; none while nothing is downloaded.
    const SottovoxModel* runningModel() const;

    SystemSettingVM& m_settings;
    Catalogues m_catalogues;
};
