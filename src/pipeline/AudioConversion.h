#pragma once

#include "model/ConversionError.h"
#include "model/PartFile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// One media-to-WAV conversion in flight. It writes to a part file beside the output and moves it into place
// once it is on disk, so a failed, cancelled or killed conversion leaves no file at the output path. Progress and the
// single completion arrive on the thread that started it; the object deletes itself after completing.
class AudioConversion : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(float)>;
    using Completion = std::function<void(const std::optional<ConversionError>&)>;

    virtual void start() = 0;
    // Stops the work, removes what was written and completes with `cancelled`.
    void cancel();

protected:
    AudioConversion(QString input, QString output, Progress progress, Completion completion);

    const QString& inputPath() const { return m_input; }
    const QString& outputPath() const { return m_output; }
    QString temporaryPath() const { return m_part ? m_part->path() : QString(); }
    bool isFinished() const { return m_finished; }

    // Removes an old output, creates the output's folder and reserves the temporary file.
    // On failure it completes with `conversionFailed` (errors in errorDomain) and returns false.
    bool prepareOutput(const QString& errorDomain);
    // Reports fraction capped at 1.0.
    void reportProgress(double fraction);
    void succeed();
    void fail(const ConversionError& error);
    // Ends the underlying work at once; called before every completion.
    virtual void stopWork() = 0;

private:
    void finish(const std::optional<ConversionError>& error);

    QString m_input;
    QString m_output;
    std::optional<PartFile> m_part;
    Progress m_progress;
    Completion m_completion;
    bool m_finished = false;
};
