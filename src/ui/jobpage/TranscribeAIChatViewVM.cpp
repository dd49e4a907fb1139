/*
 * Turns a typed or saved prompt into a chat request and its outcome into bubbles. Sending appends
 * the user's bubble, switches loading on and adds a placeholder bubble; a queued call then hands
 * the text to the sender of the chosen provider, whose completion callback swaps the placeholder
 * for the answer or a warning. Messages, prompt, selection and loading state live in AIChatVM,
 * whose signals are relayed here, so a new pane on the same chat continues where the last one
 * stood.
 */
#include "ui/jobpage/TranscribeAIChatViewVM.h"

#include "ai/AIChatVM.h"
#include "ai/AppleIntelligenceServiceVM.h"
#include "ai/DeepSeekServiceVM.h"
#include "ai/GoogleGeminiServiceVM.h"
#include "ai/InlineMarkdown.h"
#include "ai/LMStudioServiceVM.h"
#include "ai/OllamaServiceVM.h"
#include "ai/OpenAIServiceVM.h"
#include "ai/VantreelServiceVM.h"
#include "model/AIPrompt.h"
#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "ui/shell/GlobalContextVM.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace {

const QString placeholderText = QString(QChar(0x2026));
const QString warningMark = QString::fromUtf8("\u26A0\uFE0F ");

// Blanks are the space separators and the tab; line breaks are not.
QString withoutBlankEnds(const QString& text)
{
    // The trimming serves the emptiness test in canSend: a prompt of spaces and tabs counts as
    // empty, while the text that is sent keeps its blanks.
    const auto isBlank = [](QChar c) { return c == '\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The end of a request: its placeholder goes, the answer or the warning comes, loading stops.
void completeRequest(AIChatVM& chat, QUuid placeholder, bool succeeded)
{
    QList<ChatMessage> messages = chat.messages();
    // Looked up by id, not by position, as the list may have changed while the request ran. If the
    // placeholder is gone, erase must be skipped, since erasing end() is undefined.
    const auto found = std::find_if(messages.begin(), messages.end(),
                                    [&](const ChatMessage& message) { return message.id == placeholder; });
    if (found != messages.end())
        messages.erase(found);
    // A failure without an error message adds no bubble; the placeholder simply goes.
    if (succeeded)
        messages.append(ChatMessage{QUuid::createUuid(), chat.responseText(), false, false});
    else if (chat.errorMessage())
        messages.append(ChatMessage{QUuid::createUuid(), warningMark + *chat.errorMessage(), false, false});
    // Messages are set before loading ends, so whoever reacts to isLoadingChanged already finds
    // the answer in the list.
    chat.setMessages(messages);
    chat.setIsLoading(false);
}

} // namespace

TranscribeAIChatViewVM::TranscribeAIChatViewVM(AIChatVM* chat, TranscribeJob* job, Services services, QObject* parent)
    : QObject(parent), m_chat(chat), m_job(job), m_services(std::move(services))
{
    connect(chat, &AIChatVM::messagesChanged, this, &TranscribeAIChatViewVM::messagesChanged);
    connect(chat, &AIChatVM::selectedInstanceChanged, this, &TranscribeAIChatViewVM::selectionChanged);
    connect(chat, &AIChatVM::promptChanged, this, &TranscribeAIChatViewVM::promptChanged);
    connect(chat, &AIChatVM::isLoadingChanged, this, &TranscribeAIChatViewVM::isLoadingChanged);
    // canSend and canReset are computed from the selection, the prompt and the loading state, so a
    // change of one of these must also raise controlsChanged, their notify signal.
    for (auto signal : {&TranscribeAIChatViewVM::selectionChanged, &TranscribeAIChatViewVM::promptChanged,
                        &TranscribeAIChatViewVM::isLoadingChanged})
        connect(this, signal, this, &TranscribeAIChatViewVM::controlsChanged);
    connect(m_services.settings, &SystemSettingVM::aiInstancesChanged, this, &TranscribeAIChatViewVM::watchInstances);
    watchInstances();
    refreshPrompts();
}

TranscribeAIChatViewVM::~TranscribeAIChatViewVM() = default;

// A renamed endpoint shows its new name in the menu and, when chosen, on the menu's label.
void TranscribeAIChatViewVM::watchInstances()
{
    // Runs again when the list of instances changes. Without dropping the old connections first,
    // an instance that stayed in the list would be connected twice and signal each change twice.
    for (const QMetaObject::Connection& connection : std::as_const(m_instanceConnections))
        disconnect(connection);
    m_instanceConnections.clear();
    for (AIServiceInstance* instance : m_services.settings->aiInstances()) {
        m_instanceConnections.append(connect(instance, &PersistentRecord::changed, this, [this] {
            emit instancesChanged();
            emit selectionChanged();
        }));
    }
    emit instancesChanged();
}

QVariantList TranscribeAIChatViewVM::messages() const
{
    QVariantList rows;
    for (const ChatMessage& message : m_chat->messages())
        rows.append(QVariantMap{{"id", message.id.toString()},
                                {"html", renderMarkdown(message.text)},
                                {"isUser", message.isUser},
                                {"isLoading", message.isLoading}});
    return rows;
}

QStringList TranscribeAIChatViewVM::instanceNames() const
{
    QStringList names;
    for (const AIServiceInstance* instance : m_services.settings->aiInstances())
        names.append(instance->shownName());
    return names;
}

QString TranscribeAIChatViewVM::selectedName() const
{
    return hasSelection() ? m_chat->selectedInstance()->shownName() : QString("Select...");
}

bool TranscribeAIChatViewVM::hasSelection() const
{
    return m_chat->selectedInstance() != nullptr;
}

QString TranscribeAIChatViewVM::prompt() const
{
    return m_chat->prompt();
}

void TranscribeAIChatViewVM::setPrompt(const QString& prompt)
{
    m_chat->setPrompt(prompt);
}

bool TranscribeAIChatViewVM::isLoading() const
{
    return m_chat->isLoading();
}

bool TranscribeAIChatViewVM::canSend() const
{
    return !withoutBlankEnds(prompt()).isEmpty() && hasSelection() && !isLoading();
}

bool TranscribeAIChatViewVM::canReset() const
{
    return hasSelection() && !isLoading();
}

void TranscribeAIChatViewVM::setShowPromptList(bool show)
{
    if (m_showPromptList == show)
        return;
    // Prompts saved in Settings while the pane was open are in the list when it opens.
    if (show)
        refreshPrompts();
    m_showPromptList = show;
    emit showPromptListChanged();
}

void TranscribeAIChatViewVM::selectDefaultInstance()
{
    // Comes before the early return, so the saved prompts are read again even when an endpoint is
    // already chosen.
    refreshPrompts();
    const QList<AIServiceInstance*> instances = m_services.settings->aiInstances();
    if (m_chat->selectedInstance() || instances.isEmpty())
        return;
    const auto firstWhere = [&](auto predicate) {
        const auto found = std::find_if(instances.begin(), instances.end(), predicate);
        return found == instances.end() ? nullptr : *found;
    };
    // With a custom endpoint first, an Apple one second and neither marked default, the second is
    // chosen; without the Apple one, the first.
    AIServiceInstance* chosen = firstWhere([](const AIServiceInstance* i) { return i->isDefault(); });
    if (!chosen)
        chosen = firstWhere([](const AIServiceInstance* i) { return i->provider() == AIProviderType::apple; });
    m_chat->setSelectedInstance(chosen ? chosen : instances.first());
}

void TranscribeAIChatViewVM::selectInstance(int index)
{
    const QList<AIServiceInstance*> instances = m_services.settings->aiInstances();
    // The index is a position in instanceNames, which walks the same list in the same order. One
    // outside the list, such as -1, leaves the selection alone.
    if (index >= 0 && index < instances.size())
        m_chat->setSelectedInstance(instances[index]);
}

void TranscribeAIChatViewVM::openAIServiceSettings()
{
    m_services.globalContext->setShowSettingsSheet(true);
    m_services.globalContext->setInitSettingsTab(SettingsTab::aiService);
}

void TranscribeAIChatViewVM::sendChatMessage()
{
    if (!m_chat->selectedInstance())
        return;
    const QString text = m_chat->prompt();
    appendMessage(text, true);
    m_chat->setPrompt(QString());
    requestReply(text);
}

void TranscribeAIChatViewVM::sendPromptContent(const QString& text)
{
    if (!m_chat->selectedInstance())
        return;
    // Unlike sendChatMessage, this leaves the prompt alone, so a half-typed draft survives sending
    // a saved prompt.
    appendMessage(text, true);
    requestReply(text);
}

void TranscribeAIChatViewVM::resetConversation()
{
    m_chat->setHistory({});
    m_chat->setMessages({});
}

void TranscribeAIChatViewVM::refreshPrompts()
{
    QVariantList rows;
    if (Result<QList<AIPrompt*>> fetched = m_services.context->fetchAll<AIPrompt>()) {
        for (const AIPrompt* prompt : fetched.value())
            rows.append(QVariantMap{{"title", prompt->title()}, {"content", prompt->content()}});
    }
    // Rows are compared by value, so reading unchanged prompts again does not raise
    // promptsChanged. A failed fetch yields no rows and so empties the list.
    if (rows == m_prompts)
        return;
    m_prompts = rows;
    emit promptsChanged();
}

QString TranscribeAIChatViewVM::renderMarkdown(const QString& text)
{
    return InlineMarkdown::toRichText(text);
}

void TranscribeAIChatViewVM::appendMessage(const QString& text, bool isUser, bool isLoading)
{
    QList<ChatMessage> messages = m_chat->messages();
    messages.append(ChatMessage{QUuid::createUuid(), text, isUser, isLoading});
    m_chat->setMessages(messages);
}

void TranscribeAIChatViewVM::requestReply(const QString& text)
{
    AIServiceInstance* instance = m_chat->selectedInstance();
    if (!instance)
        return;
    m_chat->setIsLoading(true);
    appendMessage(placeholderText, false, true);
    // The placeholder was appended just above, so the last message is the one whose id
    // completeRequest will look for.
    const QUuid placeholder = m_chat->messages().last().id;
    // The call runs on a later turn, when the pane or the instance may have been deleted. QPointer
    // makes either read as null instead of dangling; a missing instance then ends the request as
    // failed in dispatchChatRequest.
    auto dispatch = [self = QPointer(this), instance = QPointer(instance), text, placeholder] {
        if (self)
            self->dispatchChatRequest(instance, text, placeholder);
    };
    // The service's key is read from the secret store the first time a request needs it.
    if (m_services.context)
        m_services.context->requestSecrets([dispatch] { QMetaObject::invokeMethod(qApp, dispatch, Qt::QueuedConnection); });
    else
        QMetaObject::invokeMethod(this, dispatch, Qt::QueuedConnection);
}

// Finds or makes the chat's sender of this type and name. The name is needed because OpenAI and
// custom endpoints share one class. make runs just the first time, so its constructor arguments
// stay as they were then, and the sender is parented to the chat, where the next pane finds it
// again.
template <typename Sender, typename Make>
Sender& TranscribeAIChatViewVM::sender(const char* name, Make make)
{
    if (auto* existing = m_chat->findChild<Sender*>(name, Qt::FindDirectChildrenOnly))
        return *existing;
    Sender* made = make();
    made->setParent(m_chat);
    made->setObjectName(name);
    return *made;
}

void TranscribeAIChatViewVM::dispatchChatRequest(AIServiceInstance* instance, const QString& text, QUuid placeholder)
{
    AIChatVM* chat = m_chat;
    // A failed validation goes through completeRequest too, so the placeholder is removed and
    // loading ends; a warning appears if the chat holds an error message.
    if (!chat->validateChatRequest() || !instance)
        return completeRequest(*chat, placeholder, false);
    // Holds the chat and not the pane, so an answer arriving after the pane is deleted still lands
    // in the conversation.
    auto done = [chat = QPointer(chat), placeholder](bool succeeded) {
        if (chat)
            completeRequest(*chat, placeholder, succeeded);
    };
    const ChatEndpoints::Fixed& fixed = m_services.endpoints;
    TranscribeJob* job = m_job;
    // A new provider needs a case here: without one neither sendChatRequest nor completeRequest
    // would run, and the placeholder and the loading state would stay.
    switch (instance->provider()) {
    case AIProviderType::openAI:
        return sender<OpenAIServiceVM>("openAI", [&] { return new OpenAIServiceVM(job, chat); })
            .sendChatRequest(text, fixed.openAI, done);
    case AIProviderType::custom:
        // The address goes with each request, not into the constructor, because all custom
        // instances of a chat share this one sender.
        return sender<OpenAIServiceVM>("customOpenAI", [&] { return new OpenAIServiceVM(job, chat); })
            .sendChatRequest(text, instance->url(), done);
    case AIProviderType::google:
        return sender<GoogleGeminiServiceVM>("googleGemini", [&] { return new GoogleGeminiServiceVM(job, chat, fixed.geminiModels); })
            .sendChatRequest(text, done);
    case AIProviderType::deepseek:
        return sender<DeepSeekServiceVM>("deepseek", [&] { return new DeepSeekServiceVM(job, chat, fixed.deepSeek); })
            .sendChatRequest(text, done);
    case AIProviderType::vantreel:
        return sender<VantreelServiceVM>("vantreel", [&] { return new VantreelServiceVM(chat, fixed.vantreel); })
            .sendChatRequest(text, done);
    case AIProviderType::ollama:
        return sender<OllamaServiceVM>("ollama", [&] { return new OllamaServiceVM(job, chat); })
            .sendChatRequest(text, ChatEndpoints::ollamaChat(instance->url()), done);
    case AIProviderType::lmstudio:
        return sender<LMStudioServiceVM>("lmstudio", [&] { return new LMStudioServiceVM(job, chat); })
            .sendChatRequest(text, instance->url(), done);
    case AIProviderType::apple:
        return sender<AppleIntelligenceServiceVM>(
                   "appleIntelligence",
                   [&] { return new AppleIntelligenceServiceVM(job, chat, m_services.onDeviceModel); })
            .sendChatRequest(text, done);
    }
}
