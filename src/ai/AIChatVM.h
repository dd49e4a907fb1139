#pragma once

#include "ai/ChatHistory.h"
#include "ai/ChatMessage.h"
#include "model/AIServiceInstance.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class ModelContext;
class TranscribeJob;

// The chat about one job's transcript: the chosen service, the bubbles, the typed prompt, the running
// request and the history the senders send. Senders report only through this object.
class AIChatVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(AIServiceInstance* selectedInstance READ selectedInstance WRITE setSelectedInstance NOTIFY selectedInstanceChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString responseText READ responseText NOTIFY responseTextChanged)

public:
    // The most history entries a request carries and the most the chat keeps.
    static constexpr int sentHistoryLimit = 10;
    static constexpr int keptHistoryLimit = 20;

    AIChatVM(ModelContext& modelContext, TranscribeJob* job, QObject* parent = nullptr);
    ~AIChatVM() override;

    TranscribeJob* transcribeJob() const;

    AIServiceInstance* selectedInstance() const;
    void setSelectedInstance(AIServiceInstance* instance);
    const QList<ChatMessage>& messages() const { return m_messages; }
    void setMessages(const QList<ChatMessage>& messages);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString& prompt);
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    QString responseText() const { return m_responseText; }
    void setResponseText(const QString& text);
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);
    const ChatHistory& history() const { return m_history; }
    void setHistory(const ChatHistory& history);

    // The segment texts in order, each followed by one blank; worked out anew at each call.
    QString transcriptText() const;
    // True when a request may be sent; otherwise errorMessage holds the first failing reason.
    bool validateChatRequest();
    // The entries a request carries: the last ten, oldest first.
    ChatHistory historyContext() const;
    // A successful reply: it becomes responseText and, with its question, the newest history pair.
    void recordReply(const QString& question, const QString& answer);

signals:
    void selectedInstanceChanged();
    void messagesChanged();
    void promptChanged();
    void isLoadingChanged();
    void responseTextChanged();
    void errorMessageChanged();
    void historyChanged();

private:
    ModelContext& m_modelContext;
    QPointer<TranscribeJob> m_job;
    QString m_jobId;
    QPointer<AIServiceInstance> m_selectedInstance;
    QList<ChatMessage> m_messages;
    QString m_prompt;
    bool m_isLoading = false;
    QString m_responseText;
    std::optional<QString> m_errorMessage;
    ChatHistory m_history;
};
