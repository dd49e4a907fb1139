#pragma once

#include "model/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class OnDeviceLanguageModel;
class TranscribeJob;

// A title and a description of one job's transcript from the on-device model, for one call.
class AppleIntelligenceLLMServiceVM : public QObject {
    Q_OBJECT

public:
    // (title, description)
    using JobSummary = std::pair<QString, QString>;
    using Completion = std::function<void(Result<JobSummary>)>;

    static constexpr qsizetype excerptLimit = 10000;
    static constexpr qsizetype titleLimit = 80;

    AppleIntelligenceLLMServiceVM(TranscribeJob* job, std::shared_ptr<OnDeviceLanguageModel> model,
                                  QObject* parent = nullptr);

    // Errors of domain "AppleIntelligence": 1 no on-device model, 2 no text, 3 an unreadable reply;
    // the model's own errors pass through unchanged.
    void generateJobSummary(Completion done);

    // Strips code fences, reads a JSON object of strings with "title" and "description", and
    // shortens a title longer than 80 characters to 77 and "...".
    static Result<JobSummary> parseSummaryJSON(const QString& reply);

    static QString instructions();
    static QString promptHead();

private:
    QString transcriptExcerpt() const;

    QPointer<TranscribeJob> m_job;
    std::shared_ptr<OnDeviceLanguageModel> m_model;
};
