#pragma once

#include "model/ModelType.h"
#include "model/SottovoxModel.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class EngineModelCatalogue;
class OnboardingCard;
class SystemSettingVM;

// The first-run sheet's state: the model cards (the demo model "tiny" first, then the recommended rows of
// the Whisper and Parakeet catalogues), the row last chosen, and whether a download started here runs.
// A download that ends with the row on disk makes that row the default model.
class OnboardingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<OnboardingCard*> cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(bool anyDownloaded READ anyDownloaded NOTIFY cardsChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY selectionChanged)

public:
    // Downloads row with its engine's catalogue and calls finished once the download has ended.
    using ModelDownloader = std::function<void(SottovoxModel& row, ModelType engine, std::function<void()> finished)>;

    OnboardingVM(EngineModelCatalogue& sottovoxModelVM, EngineModelCatalogue& marlowaveModelVM,
                 SystemSettingVM& systemSettingVM, ModelDownloader downloader, QObject* parent = nullptr);

    QList<OnboardingCard*> cards() const { return m_cards; }
    bool anyDownloaded() const;
    bool isDownloading() const { return m_isDownloading; }
    SottovoxModel* selectedModel() const { return m_selectedModel; }

    // The first Whisper row with the id "tiny", else null.
    SottovoxModel* findTinyModel() const;
    // Runs each time the sheet is shown.
    Q_INVOKABLE void selectInitialModel();
    Q_INVOKABLE void startModelDownload(OnboardingCard* card);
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
    SystemSettingVM& m_systemSettingVM;
    ModelDownloader m_downloader;
    QList<OnboardingCard*> m_cards;
    QPointer<SottovoxModel> m_selectedModel;
    bool m_isDownloading = false;
};
