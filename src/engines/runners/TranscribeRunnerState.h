/*
 * Declares the state shared by engine runners: read access is public, while apart from the
 * cancelled flag the setters are protected, so a derived runner drives them. A runner would
 * typically call resetRunState(), then report progress and label, and finally an error or the end
 * of work. One signal serves all properties, so a listener has to re-read whichever ones it shows.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class ModelContext;
class SystemSettingVM;
class TranscribeJob;

// What every on-device engine runner of one job publishes: whether it works, how far it is, and how its
// last run ended. The job's progress text and the job page read these.
class TranscribeRunnerState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY stateChanged)
    Q_PROPERTY(bool isCancelled READ isCancelled WRITE setIsCancelled NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(double transcriptionProgress READ transcriptionProgress NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> transcriptionProgressLabel READ transcriptionProgressLabel NOTIFY stateChanged)

public:
    bool isTranscribing() const { return m_isTranscribing; }
    bool isCancelled() const { return m_isCancelled; }
    // Public, unlike the other setters, so that code outside the runner can ask for a stop; here
    // it just records the wish.
    void setIsCancelled(bool value);
    bool hasError() const { return m_hasError; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    double transcriptionProgress() const { return m_transcriptionProgress; }
    std::optional<QString> transcriptionProgressLabel() const { return m_transcriptionProgressLabel; }

    TranscribeJob* transcribeJob() const;

signals:
    void stateChanged();

protected:
    // Protected, so this state exists only as the base of a concrete runner.
    TranscribeRunnerState(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                          QObject* parent);

    // Clears the run's flags, error, progress and label.
    void resetRunState();

    ModelContext& modelContext() const { return m_modelContext; }
    SystemSettingVM* systemSettingVM() const { return m_systemSettingVM; }
    void setIsTranscribing(bool value);
    // Passing no message clears hasError().
    void setError(const std::optional<QString>& message);
    void setTranscriptionProgress(double value);
    void setTranscriptionProgressLabel(const std::optional<QString>& value);

private:
    ModelContext& m_modelContext;
    // Guarded, because the job can be deleted while its runner still exists.
    QPointer<TranscribeJob> m_job;
    SystemSettingVM* m_systemSettingVM;
    bool m_isTranscribing = false;
    bool m_isCancelled = false;
    bool m_hasError = false;
    // Can still hold an older message while m_hasError is false, so test the flag first.
    std::optional<QString> m_errorMessage;
    double m_transcriptionProgress = 0;
    std::optional<QString> m_transcriptionProgressLabel;
};
