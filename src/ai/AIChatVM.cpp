/*
 * Keeps the state of a chat about one job and decides what a request may carry.
 * validateChatRequest gates a request, transcriptText and historyContext supply its content, and
 * recordReply stores the answer for later requests. The setters for selection, prompt and loading
 * signal only a real change; those for messages, response, error and history signal on each call,
 * even with an equal value.
 */
#include "ai/AIChatVM.h"

#include "model/AIServiceInstance.h"
#include "model/Console.h"
#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

namespace {

// A provider not listed falls to the default and needs a key, so a new keyless one must be added
// to the cases.
bool needsApiKey(AIProviderType provider)
{
    switch (provider) {
    case AIProviderType::vantreel:
    case AIProviderType::ollama:
    case AIProviderType::apple:
    case AIProviderType::lmstudio:
        return false;
    default:
        return true;
    }
}

} // namespace

// The id is copied because m_job turns null once the job is deleted, and the destructor still
// names the job.
AIChatVM::AIChatVM(ModelContext& modelContext, TranscribeJob* job, QObject* parent)
    : QObject(parent), m_modelContext(modelContext), m_job(job), m_jobId(job ? job->id() : QString())
{
}

AIChatVM::~AIChatVM()
{
    printLine("AIChatVM for job " + m_jobId + " deinitialized");
}

TranscribeJob* AIChatVM::transcribeJob() const
{
    return m_job;
}

AIServiceInstance* AIChatVM::selectedInstance() const
{
    return m_selectedInstance;
}

void AIChatVM::setSelectedInstance(AIServiceInstance* instance)
{
    if (m_selectedInstance == instance)
        return;
    m_selectedInstance = instance;
    emit selectedInstanceChanged();
}

void AIChatVM::setMessages(const QList<ChatMessage>& messages)
{
    m_messages = messages;
    emit messagesChanged();
}

void AIChatVM::setPrompt(const QString& prompt)
{
    if (m_prompt == prompt)
        return;
    m_prompt = prompt;
    emit promptChanged();
}

void AIChatVM::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void AIChatVM::setResponseText(const QString& text)
{
    m_responseText = text;
    emit responseTextChanged();
}

void AIChatVM::setErrorMessage(const std::optional<QString>& message)
{
    m_errorMessage = message;
    emit errorMessageChanged();
}

void AIChatVM::setHistory(const ChatHistory& history)
{
    m_history = history;
    emit historyChanged();
}

QString AIChatVM::transcriptText() const
{
    if (!m_job)
        return {};
    QString text;
    for (const TranscribeSegment* segment : m_job->orderedSegments())
        text += segment->text() + ' ';
    return text;
}

bool AIChatVM::validateChatRequest()
{
    const auto failWith = [this](const QString& reason) {
        setErrorMessage(reason);
        return false;
    };
    if (!m_selectedInstance)
        return failWith("No AI instance selected");
    const AIProviderType provider = m_selectedInstance->provider();
    if (needsApiKey(provider) && m_selectedInstance->apiKey().isEmpty()) {
        // An empty key can also come from a failed read of the secret store, so that cause is
        // looked up before the key is called missing.
        if (const std::optional<QString> unread = m_modelContext.secretReadFailure(*m_selectedInstance))
            return failWith("The API key of " + m_selectedInstance->shownName()
                            + " could not be read from the secret store: " + *unread);
        return failWith("API Key is missing");
    }
    if (m_selectedInstance->model().isEmpty() && provider != AIProviderType::apple)
        return failWith("Model name is missing");
    if (transcriptText().isEmpty())
        return failWith("Transcription is missing");
    return true;
}

// With 14 entries the start is 4 and ten remain; with 6 the difference is -4, which qMax raises to
// 0, so all six go.
ChatHistory AIChatVM::historyContext() const
{
    return m_history.mid(qMax(0, int(m_history.size()) - sentHistoryLimit));
}

void AIChatVM::recordReply(const QString& question, const QString& answer)
{
    setResponseText(answer);
    ChatHistory history = m_history;
    history.append({{"role", "user"}, {"content", question}});
    history.append({{"role", "assistant"}, {"content", answer}});
    // A full history of 20 has grown to 22 here, so the start is 2 and the oldest question leaves
    // together with its answer.
    setHistory(history.mid(qMax(0, int(history.size()) - keptHistoryLimit)));
}
