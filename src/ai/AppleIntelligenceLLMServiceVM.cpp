/*
 * Asks an on-device language model for a title and description of a job's transcript.
 * generateJobSummary checks that the model is supported, takes the text from transcriptExcerpt,
 * sends it behind the fixed prompt and passes the reply through parseSummaryJSON. The outcome
 * reaches the caller through the completion: a summary, an error made here with code 1
 * (unsupported), 2 (no text) or 3 (unreadable reply), or the model's own error unchanged.
 */
#include "ai/AppleIntelligenceLLMServiceVM.h"

#include "ai/Graphemes.h"
#include "ai/OnDeviceLanguageModel.h"
#include "model/PlatformNames.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace {

AppError summaryError(int code, const QString& description)
{
    return AppError{"AppleIntelligence", code, PlatformNames::forThisSystem(description), {}};
}

QString withoutFences(QString text)
{
    text = text.trimmed();
    // The longer fence is tested first: the plain test would match it too and leave the word json
    // in front of the brace, which is no valid JSON.
    if (text.startsWith("```json"))
        text.remove("```json");
    if (text.startsWith("```"))
        text.remove("```");
    if (text.endsWith("```"))
        text.chop(3);
    return text.trimmed();
}

} // namespace

AppleIntelligenceLLMServiceVM::AppleIntelligenceLLMServiceVM(TranscribeJob* job,
                                                             std::shared_ptr<OnDeviceLanguageModel> model,
                                                             QObject* parent)
    : QObject(parent), m_job(job), m_model(std::move(model))
{
}

QString AppleIntelligenceLLMServiceVM::instructions()
{
    return "You are a helpful assistant that creates concise summaries of transcriptions. \n"
           "You must respond in the same language as the input transcription.\n"
           "Always return valid JSON without markdown formatting.";
}

QString AppleIntelligenceLLMServiceVM::promptHead()
{
    // The two keys named here are the ones parseSummaryJSON requires, so they must change
    // together. The text ends with a line break because the excerpt is appended directly.
    return "Analyze the following transcription and provide a JSON response with:\n"
           "1. A \"title\" (maximum 80 characters) that captures the main topic\n"
           "2. A \"description\" (300 to 500 characters) summarizing the key points\n"
           "\n"
           "IMPORTANT: \n"
           "- Use the same language as the transcription\n"
           "- Return plain JSON text, NOT markdown\n"
           "- Do not wrap the response in ```json``` code blocks\n"
           "- If the transcription is too short, contains only random characters, or doesn't have meaningful "
           "content, return empty strings for both title and description\n"
           "\n"
           "Expected JSON format:\n"
           "{\"title\": \"your title here\", \"description\": \"your description here\"}\n"
           "\n"
           "For insufficient or meaningless content, return:\n"
           "{\"title\": \"\", \"description\": \"\"}\n"
           "\n"
           "Transcription:\n";
}

QString AppleIntelligenceLLMServiceVM::transcriptExcerpt() const
{
    if (!m_job)
        return {};
    QList<TranscribeSegment*> segments = m_job->segments();
    // Sorts a copy of the list, so the job's own order stays as it is; segments with equal
    // positions keep their relative order. The limit then applies to the joined text, blanks
    // included.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TranscribeSegment* a, const TranscribeSegment* b) { return a->position() < b->position(); });
    QStringList texts;
    for (const TranscribeSegment* segment : segments)
        texts.append(segment->text());
    return Graphemes::left(texts.join(' '), excerptLimit);
}

// The two early failures call done before this method returns, so a caller must be ready for that.
void AppleIntelligenceLLMServiceVM::generateJobSummary(Completion done)
{
    if (!m_model->isSupported())
        return done(summaryError(1, "Apple Intelligence requires macOS 26.0 or later."));
    const QString excerpt = transcriptExcerpt();
    if (excerpt.isEmpty())
        return done(summaryError(2, "No transcription text available to summarize."));
    // The callback captures only done and calls static code, so it does not need this object to be
    // alive when the reply arrives.
    m_model->respond(instructions(), promptHead() + excerpt, 0.5, [done](Result<QString> reply) {
        if (!reply)
            return done(reply.error());
        done(parseSummaryJSON(reply.value()));
    });
}

Result<AppleIntelligenceLLMServiceVM::JobSummary> AppleIntelligenceLLMServiceVM::parseSummaryJSON(const QString& reply)
{
    const AppError unreadable = summaryError(3, "Failed to parse JSON response from Apple Intelligence.");
    const QJsonDocument document = QJsonDocument::fromJson(withoutFences(reply).toUtf8());
    if (!document.isObject())
        return unreadable;
    const QJsonObject object = document.object();
    // Checks every value, not just the two that are read: an extra \"n\": 1 beside a good title
    // and description makes the reply unreadable. Empty strings pass, since the prompt asks for
    // them when the content is too thin.
    const bool allStrings = std::all_of(object.begin(), object.end(), [](const QJsonValue& value) { return value.isString(); });
    if (!allStrings || !object.contains("title") || !object.contains("description"))
        return unreadable;
    QString title = object.value("title").toString();
    // Three graphemes are given up for the dots, so a title one over the limit loses four, gains
    // three and ends exactly at titleLimit.
    if (Graphemes::count(title) > titleLimit)
        title = Graphemes::left(title, titleLimit - 3) + "...";
    return JobSummary{title, object.value("description").toString()};
}
