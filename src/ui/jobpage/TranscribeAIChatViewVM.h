#pragma once

#include "ai/ChatEndpoints.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <memory>

class AIChatVM;
class AIServiceInstance;
class AppleIntelligenceServiceVM;
class DeepSeekServiceVM;
class GlobalContextVM;
class GoogleGeminiServiceVM;
class LMStudioServiceVM;
class ModelContext;
class OllamaServiceVM;
class OnDeviceLanguageModel;
class OpenAIServiceVM;
class SystemSettingVM;
class TranscribeJob;
class VantreelServiceVM;

// The chat pane of a job page: picks the endpoint, sends typed or saved prompts to the sender of the
// endpoint's provider and turns each outcome into bubbles of the job's chat state. The senders belong
// to the chat state, so a request still running when the pane goes away lands its answer there.
class TranscribeAIChatViewVM : public QObject {
    Q_OBJECT
    // Bubbles for the view: {id, html, isUser, isLoading}.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QStringList instanceNames READ instanceNames NOTIFY instancesChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    // Saved prompts for the list: {title, content}.
    Q_PROPERTY(QVariantList prompts READ prompts NOTIFY promptsChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY controlsChanged)
    Q_PROPERTY(bool canReset READ canReset NOTIFY controlsChanged)
    Q_PROPERTY(bool showPromptList READ showPromptList WRITE setShowPromptList NOTIFY showPromptListChanged)

public:
    struct Services {
        SystemSettingVM* settings = nullptr;
        GlobalContextVM* globalContext = nullptr;
        ModelContext* context = nullptr;
        std::shared_ptr<OnDeviceLanguageModel> onDeviceModel;
        ChatEndpoints::Fixed endpoints;
    };

    TranscribeAIChatViewVM(AIChatVM* chat, TranscribeJob* job, Services services, QObject* parent = nullptr);
    ~TranscribeAIChatViewVM() override;

    QVariantList messages() const;
    QStringList instanceNames() const;
    QString selectedName() const;
    bool hasSelection() const;
    QVariantList prompts() const { return m_prompts; }
    QString prompt() const;
    void setPrompt(const QString& prompt);
    bool isLoading() const;
    bool canSend() const;
    bool canReset() const;
    bool showPromptList() const { return m_showPromptList; }
    void setShowPromptList(bool show);

    // Run each time the pane is shown: keeps an earlier choice, else the default endpoint, else the
    // on-device one, else the first. Also reads the saved prompts again.
    Q_INVOKABLE void selectDefaultInstance();
    Q_INVOKABLE void selectInstance(int index);
    Q_INVOKABLE void openAIServiceSettings();
    Q_INVOKABLE void sendChatMessage();
    Q_INVOKABLE void sendPromptContent(const QString& text);
    Q_INVOKABLE void resetConversation();
    Q_INVOKABLE void refreshPrompts();

    static QString renderMarkdown(const QString& text);

signals:
    void messagesChanged();
    void instancesChanged();
    void selectionChanged();
    void promptsChanged();
    void promptChanged();
    void isLoadingChanged();
    void controlsChanged();
    void showPromptListChanged();

private:
    void appendMessage(const QString& text, bool isUser, bool isLoading = false);
    void requestReply(const QString& text);
    void dispatchChatRequest(AIServiceInstance* instance, const QString& text, QUuid placeholder);
    void watchInstances();
    template <typename Sender, typename Make>
    Sender& sender(const char* name, Make make);

    QPointer<AIChatVM> m_chat;
    QPointer<TranscribeJob> m_job;
    Services m_services;
    QVariantList m_prompts;
    bool m_showPromptList = false;
    QList<QMetaObject::Connection> m_instanceConnections;

};
