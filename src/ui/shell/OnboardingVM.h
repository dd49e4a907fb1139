#pragma once

#include "model/SottovoxModel.h"

#include <QList>
#include <QObject>
#include <QPointer>

class EngineModelCatalogue;
class ModelDownloads;
class OnboardingCard;
class SystemSettingVM;

// The first-run sheet's state: the model cards (the demo model "tiny" first, then the recommended rows of
// the Whisper and Parakeet catalogues, then every whisper.cpp row, the engine that runs here), the row last
// chosen, and whether a download started here runs. A download that ends with the row on disk makes that
// row the default model.
class OnboardingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<OnboardingCard*> cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(bool anyDownloaded READ anyDownloaded NOTIFY cardsChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY selectionChanged)
    Q_PROPERTY(QString welcomeHint READ welcomeHint CONSTANT)

public:
    OnboardingVM(EngineModelCatalogue& sottovoxModelVM, EngineModelCatalogue& marlowaveModelVM,
                 EngineModelCatalogue& whisperCppModelVM, SystemSettingVM& systemSettingVM, ModelDownloads& downloads,
                 QObject* parent = nullptr);

    QList<OnboardingCard*> cards() const { return m_cards; }
    bool anyDownloaded() const;
    bool isDownloading() const { return m_isDownloading; }
    // Under the welcome: a model is needed only where no on-device recogniser is installed.
    QString welcomeHint() const;
    SottovoxModel* selectedModel() const { return m_selectedModel; }

    // The first Whisper row with the id "tiny", else null.
    SottovoxModel* findTinyModel() const;
    // Runs each time the sheet is shown.
    Q_INVOKABLE void selectInitialModel();
    Q_INVOKABLE void startModelDownload(OnboardingCard* card);
    Q_INVOKABLE void cancelModelDownload(OnboardingCard* card);
    Q_INVOKABLE void closeOnboarding();

signals:
    void cardsChanged();
    void selectionChanged();
    void closeRequested();

private:
    void rebuildCards();
    void setSelection(SottovoxModel* row, bool isDownloading);

    EngineModelCatalogue& m_sottovoxModelVM;
    EngineModelCatalogue& m_marlowaveModelVM;
    EngineModelCatalogue& m_whisperCppModelVM;
    SystemSettingVM& m_systemSettingVM;
    ModelDownloads& m_downloads;
    QList<OnboardingCard*> m_cards;
    QPointer<SottovoxModel> m_selectedModel;
    bool m_isDownloading = false;
};
