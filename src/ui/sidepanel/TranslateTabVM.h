#pragma once

#include "ui/sidepanel/SidePanelServices.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class JobTranslation;

// The Translate tab: engine, target language and the translation switch of the job (each change saves
// once), and "Translate" / "Cancel" for either engine, with the progress of the job's TranslationVM.
class TranslateTabVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* job READ job CONSTANT)
    Q_PROPERTY(QStringList engineNames READ engineNames CONSTANT)
    // What the chosen engine needs and where it runs.
    Q_PROPERTY(QString engineNote READ engineNote NOTIFY changed)
    Q_PROPERTY(int engineIndex READ engineIndex WRITE setEngineIndex NOTIFY changed)
    Q_PROPERTY(QStringList targetNames READ targetNames NOTIFY changed)
    Q_PROPERTY(int targetIndex READ targetIndex WRITE setTargetIndex NOTIFY changed)
    Q_PROPERTY(bool showTranslate READ showTranslate WRITE setShowTranslate NOTIFY changed)
    Q_PROPERTY(bool canTranslate READ canTranslate NOTIFY changed)
    Q_PROPERTY(bool isTranslating READ isTranslating NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    // Why the last run could not translate: the on-device pair that is not installed (and how to install
    // it), or why a DeepL run failed; empty after a run that did translate.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    TranslateTabVM(const SidePanelServices& services, QObject* parent = nullptr);
    ~TranslateTabVM() override;

    QObject* job() const;
    // The engines in the order of the control: on-device, then DeepL.
    QStringList engineNames() const;
    QString engineNote() const;
    int engineIndex() const;
    void setEngineIndex(int index);
    QStringList targetNames() const;
    // The stored target's row in the current engine's table; -1 when it has none.
    int targetIndex() const;
    void setTargetIndex(int index);
    bool showTranslate() const;
    void setShowTranslate(bool show);
    bool canTranslate() const;
    bool isTranslating() const;
    double progress() const;
    QString progressText() const;
    QString errorText() const;

    Q_INVOKABLE void translate();
    Q_INVOKABLE void cancel();

    // "Translate" is off only while source and target are the same (two unset values count as the same).
    static bool canTranslate(const std::optional<QString>& source, const std::optional<QString>& target);
    // The whole percent, truncated, followed by "%".
    static QString progressText(double progress);

signals:
    void changed();

private:
    void setNotice(const QString& notice);

    SidePanelServices m_services;
    std::unique_ptr<JobTranslation> m_translation;
    QString m_notice;
};
