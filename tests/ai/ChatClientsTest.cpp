/*
 * Runs the chat clients against a local fake HTTP server and checks what they send, how they read
 * or refuse replies, and what they leave in the shared chat state. A test sets the canned response
 * first, then builds a client through sender and waits for its completion through ask; the
 * server's recorded requests and the chat's history, response and error text are compared
 * afterwards. Tables of cases drive the wire format, the replies and the refused addresses.
 * Further tests cover where the API key may go, what reaches standard output, and failures of the
 * connection or its certificate.
 */
#include "ChatFixture.h"
#include "FakeHttpServer.h"
#include "HangCeiling.h"
#include "StdoutCapture.h"

#include "ai/ChatEndpoints.h"
#include "ai/ChatRequestBody.h"
#include "ai/DeepSeekServiceVM.h"
#include "ai/GoogleGeminiServiceVM.h"
#include "ai/LMStudioServiceVM.h"
#include "ai/OllamaServiceVM.h"
#include "ai/OpenAIServiceVM.h"
#include "ai/VantreelServiceVM.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>

namespace {

using Completion = std::function<void(bool)>;
using Send = std::function<void(const QString& text, Completion)>;

// The order must match the table in name(), which is indexed by the enumerator's value.
enum class Client { openAI, custom, deepSeek, lmStudio, ollama, gemini, vantreel };

// The three successful replies carry the same text in the shape each dialect uses, so one expected
// answer serves all clients.
const QByteArray choicesReply = R"({"choices":[{"message":{"role":"assistant","content":"An answer"}}]})";
const QByteArray ollamaReply = R"({"model":"m1","message":{"role":"assistant","content":"An answer"},"done":true})";
const QByteArray geminiReply = R"({"candidates":[{"content":{"role":"model","parts":[{"text":"An answer"}]}}]})";

QJsonObject message(const QString& role, const QString& content)
{
    return {{"role", role}, {"content", content}};
}

// Gemini wraps the text in a list of parts, where the chat-completions dialect has a plain content
// string.
QJsonObject geminiTurn(const QString& role, const QString& text)
{
    return {{"role", role}, {"parts", QJsonArray{QJsonObject{{"text", text}}}}};
}

// What the chat-completions dialect sends for question "Q" after a history of twelve turns.
QJsonArray expectedMessages()
{
    QJsonArray messages{message("system", ChatRequestBody::documentPrompt() + "Hello world ")};
    // Only the last ten of the twelve turns are sent: t1 and t2 are left out, t3 comes first as a
    // user turn and t12 last as the assistant's. With the system message and the question that
    // makes twelve messages.
    for (int i = 3; i <= 12; ++i)
        messages.append(message(i % 2 ? "user" : "assistant", "t" + QString::number(i)));
    messages.append(message("user", "Q"));
    return messages;
}

// The same selection of turns in Gemini's form: the document prompt travels as a user turn instead
// of a system message, and the assistant's role is called "model".
QJsonArray expectedGeminiContents()
{
    QJsonArray contents{geminiTurn("user", ChatRequestBody::documentPrompt() + "Hello world ")};
    for (int i = 3; i <= 12; ++i)
        contents.append(geminiTurn(i % 2 ? "user" : "model", "t" + QString::number(i)));
    contents.append(geminiTurn("user", "Q"));
    return contents;
}

// One client's expected request and the reply it gets. The headers listed must be present with
// these values; others are tolerated, except an authorization header that is not listed.
struct WireCase {
    Client client;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QJsonObject body;
    QByteArray reply;
};

// The bodies are compared whole, so the differences between clients matter: Ollama sends "stream"
// and no temperature, Gemini puts the temperature in generationConfig and the model in the path,
// and Vantreel sends no temperature and names the target path in a header.
std::vector<WireCase> wireCases()
{
    const QByteArray json = "application/json";
    const QByteArray bearer = "Bearer sk-secret";
    const QJsonArray messages = expectedMessages();
    const QJsonObject completions{{"model", "m1"}, {"messages", messages}, {"temperature", 0.7}};
    return {
        {Client::openAI, "/v1/chat/completions", {{"authorization", bearer}, {"content-type", json}}, completions, choicesReply},
        {Client::custom, "/custom/v1/chat/completions", {{"authorization", bearer}, {"content-type", json}}, completions, choicesReply},
        {Client::deepSeek, "/v1/chat/completions", {{"authorization", bearer}, {"content-type", json}}, completions, choicesReply},
        {Client::lmStudio, "/v1/chat/completions", {{"content-type", json}}, completions, choicesReply},
        {Client::ollama, "/api/chat", {{"content-type", json}},
         QJsonObject{{"model", "m1"}, {"messages", messages}, {"stream", false}}, ollamaReply},
        {Client::gemini, "/v1beta/models/m1:generateContent", {{"x-goog-api-key", "sk-secret"}, {"content-type", json}},
         QJsonObject{{"contents", expectedGeminiContents()}, {"generationConfig", QJsonObject{{"temperature", 0.7}}}},
         geminiReply},
        {Client::vantreel, "/resource/v1/ai/openai",
         {{"accept", json}, {"openaipath", "v1/chat/completions"}, {"content-type", json}, {"authorization", "Bearer code-1"}},
         QJsonObject{{"model", "m1"}, {"messages", messages}}, choicesReply},
    };
}

// Holds the fake server and the clients made during a test. Chat state and job come from the base
// class, so they outlive the clients, which are destroyed with this class's members.
class ChatClients : public ChatFixture {
protected:
    // The handler reads response when a request arrives, so a test must set it before it sends and
    // can change it between requests.
    FakeHttpServer server{[this](const FakeHttpServer::Request&) { return response; }};
    FakeHttpServer::Response response;
    // Owns each client that bind receives. They pile up over a test's loop and are freed at its
    // end, so the pointers captured in the Send functions stay valid until then.
    std::vector<std::unique_ptr<QObject>> senders;

    // The client's sender pointed at the fake server, the instance of its provider selected.
    Send sender(Client client)
    {
        // Each client takes its address in its own way: some with every call, some in the
        // constructor, and the custom provider from the selected instance.
        const QString base = server.baseUrl();
        AIChatVM* state = chat.get();
        switch (client) {
        case Client::openAI:
            select(AIProviderType::openAI);
            return bind(new OpenAIServiceVM(job, state), [base](auto* s, const QString& t, Completion d) {
                s->sendChatRequest(t, base + "/v1/chat/completions", d);
            });
        case Client::custom:
            // The address is stored in the instance and read back when sending, so this case also
            // covers the path through the instance's url.
            select(AIProviderType::custom, base + "/custom/v1/chat/completions");
            return bind(new OpenAIServiceVM(job, state), [state](auto* s, const QString& t, Completion d) {
                s->sendChatRequest(t, state->selectedInstance()->url(), d);
            });
        case Client::deepSeek:
            select(AIProviderType::deepseek);
            return bind(new DeepSeekServiceVM(job, state, base + "/v1/chat/completions"),
                        [](auto* s, const QString& t, Completion d) { s->sendChatRequest(t, d); });
        case Client::lmStudio:
            // Only the base address is passed; the wire test expects the client to add the
            // chat-completions path itself.
            select(AIProviderType::lmstudio, base);
            return bind(new LMStudioServiceVM(job, state), [base](auto* s, const QString& t, Completion d) {
                s->sendChatRequest(t, base, d);
            });
        case Client::ollama:
            select(AIProviderType::ollama, base);
            return bind(new OllamaServiceVM(job, state), [base](auto* s, const QString& t, Completion d) {
                s->sendChatRequest(t, base + "/api/chat", d);
            });
        case Client::gemini:
            select(AIProviderType::google);
            return bind(new GoogleGeminiServiceVM(job, state, base + "/v1beta/models/"),
                        [](auto* s, const QString& t, Completion d) { s->sendChatRequest(t, d); });
        case Client::vantreel: {
            select(AIProviderType::vantreel);
            auto* proxy = new VantreelServiceVM(state, base + "/resource/v1/ai/openai");
            // Without a code the proxy refuses to send, as the test of the missing code shows.
            proxy->setAuthorizationCode("code-1");
            return bind(proxy, [](auto* s, const QString& t, Completion d) { s->sendChatRequest(t, d); });
        }
        }
        // Reached only by a value outside the enumerators; calling the empty function would throw.
        return {};
    }

    // Takes ownership of the client and hides its type behind the common Send signature. The
    // callable has an auto* parameter, so it sees the concrete client and can call that client's
    // own overload of sendChatRequest.
    template <typename S, typename F>
    Send bind(S* sender, F call)
    {
        senders.emplace_back(sender);
        return [sender, call](const QString& text, Completion done) { call(sender, text, std::move(done)); };
    }

    // Sends the text and returns the success flag that the client passes to its completion.
    bool ask(const Send& send, const QString& text = "Q")
    {
        return await([&](Completion done) { send(text, std::move(done)); });
    }
};

QString name(Client client)
{
    static const char* names[] = {"openAI", "custom", "deepSeek", "lmStudio", "ollama", "gemini", "vantreel"};
    return names[int(client)];
}

} // namespace

// Sends one question per client after twelve stored turns and compares the request, then the chat
// state. The single request counted per question also rules out a silent retry.
TEST_F(ChatClients, EachClientSpeaksItsWireFormat)
{
    for (const WireCase& c : wireCases()) {
        SCOPED_TRACE(name(c.client).toStdString());
        chat->setHistory(turns(12));
        response = {200, c.reply};
        // The server keeps its requests across the loop, so each pass counts from here. The check
        // after the call also guarantees that last() has an entry to return.
        const qsizetype before = server.requests().size();
        ASSERT_TRUE(ask(sender(c.client)));
        ASSERT_EQ(server.requests().size(), before + 1);
        const FakeHttpServer::Request& request = server.requests().last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, c.path);
        // The key belongs in a header. This matters most for Gemini, whose address is built from
        // the model name and whose key goes in x-goog-api-key.
        EXPECT_FALSE(request.path.contains("sk-secret"));
        for (auto it = c.headers.begin(); it != c.headers.end(); ++it)
            EXPECT_EQ(request.headers.value(it.key()), it.value()) << it.key().toStdString();
        // Applies to LM Studio, Ollama and Gemini, which must not send a bearer token even though
        // the instance has a key.
        if (!c.headers.contains("authorization")) {
            EXPECT_FALSE(request.headers.contains("authorization"));
        }
        // Comparing parsed objects ignores the order of the keys but still fails on a missing or
        // additional field.
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), c.body);
        EXPECT_EQ(chat->responseText(), "An answer");
        // The limit of ten turns applies to the request only: the stored history keeps all twelve
        // and gains the question and the answer, at indexes 12 and 13.
        ASSERT_EQ(chat->history().size(), 14);
        EXPECT_EQ(chat->history()[12], (ChatHistoryEntry{{"role", "user"}, {"content", "Q"}}));
        EXPECT_EQ(chat->history()[13], (ChatHistoryEntry{{"role", "assistant"}, {"content", "An answer"}}));
        EXPECT_FALSE(chat->isLoading());
    }
}

// A reply and its expected outcome: answer is set for a reply that must be accepted and unset for
// one that must be refused.
struct ReplyCase {
    Client client;
    int status;
    QByteArray body;
    std::optional<QString> answer;   // the reply text on success
    QString error;                   // otherwise: the message, or its start when it ends with "…"
};

// Clients differ in strictness. OpenAI accepts a message without a role while Vantreel refuses it,
// Ollama accepts an empty answer, and DeepSeek reports an empty body as invalid JSON even at
// status 500. Where the service explains its error, that text follows the client's own prefix,
// also when Gemini wraps the error in an array.
TEST_F(ChatClients, RepliesAreReadOrRefusedWithTheServicesOwnMessage)
{
    const QByteArray emptyChoices = R"({"choices":[]})";
    const std::vector<ReplyCase> cases = {
        {Client::openAI, 401, R"({"error":{"message":"invalid api key","type":"invalid_request_error"}})", {},
         "Invalid response from OpenAI: invalid api key"},
        {Client::openAI, 200, emptyChoices, {}, "Invalid response from OpenAI"},
        {Client::openAI, 200, R"({"choices":[{"message":{"content":"no role"}}]})", "no role", {}},
        {Client::deepSeek, 200, emptyChoices, {}, "Invalid response from DeepSeek"},
        {Client::deepSeek, 500, "", {}, "The service's answer is not valid JSON…"},
        {Client::lmStudio, 200, "{not json", {}, "The service's answer is not valid JSON…"},
        {Client::lmStudio, 200, R"({"choices":{"message":{"content":"x"}}})", {}, "Invalid response from LMStudio"},
        {Client::ollama, 404, R"({"error":"model 'm1' not found"})", {}, "Invalid response from Ollama: model 'm1' not found"},
        {Client::ollama, 200, R"({"message":{"role":"assistant","content":""}})", "", {}},
        {Client::gemini, 200, R"({"candidates":[]})", {}, "Invalid response from Gemini"},
        {Client::gemini, 200, R"({"candidates":[{"content":{"role":"model"}}]})", {}, "Invalid response from Gemini"},
        {Client::gemini, 400, R"([{"error":{"code":400,"message":"API key not valid"}}])", {},
         "Invalid response from Gemini: API key not valid"},
        {Client::vantreel, 401, "denied", {}, "HTTP Error: 401. Body: denied"},
        {Client::vantreel, 200, emptyChoices, {}, "No choices in response."},
        {Client::vantreel, 200, R"({"choices":[{"message":{"content":"no role"}}]})", {},
         "The proxy's answer could not be read…"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE((name(c.client) + " " + QString::fromUtf8(c.body)).toStdString());
        // Known starting values make side effects visible: a refused reply must leave the four
        // turns and "before" as they were, and the cleared error keeps one case's message from
        // satisfying the next.
        chat->setHistory(turns(4));
        chat->setResponseText("before");
        chat->setErrorMessage(std::nullopt);
        response = {c.status, c.body};
        const bool ok = ask(sender(c.client));
        EXPECT_FALSE(chat->isLoading());
        // Tests whether an answer is expected, not whether it has text, so Ollama's empty answer
        // takes this branch. The history then grows from four to six.
        if (c.answer) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(chat->responseText(), *c.answer);
            EXPECT_EQ(chat->history().size(), 6);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(chat->responseText(), "before");
        EXPECT_EQ(chat->history(), turns(4));
        const QString message = chat->errorMessage().value_or("");
        // The ellipsis marks a message whose tail varies, such as the parser's details; it is cut
        // off and the rest compared as a prefix.
        if (c.error.endsWith(u'…'))
            EXPECT_TRUE(message.startsWith(c.error.chopped(1))) << message.toStdString();
        else
            EXPECT_EQ(message, c.error);
    }
}

// An empty address and an unparsable one give different messages, and both must end through the
// completion with loading switched off, not leave the caller waiting.
TEST_F(ChatClients, BadAddressesAndAMissingCodeFailBeforeAnythingIsSent)
{
    const QString base = server.baseUrl();
    struct Case {
        std::function<void(Completion)> send;
        QString error;
    };
    OpenAIServiceVM openAI(job, chat.get());
    LMStudioServiceVM lmStudio(job, chat.get());
    OllamaServiceVM ollama(job, chat.get());
    GoogleGeminiServiceVM gemini(job, chat.get(), base + "/v1beta/models/");
    VantreelServiceVM proxy(chat.get(), base + "/resource/v1/ai/openai");
    const std::vector<Case> cases = {
        {[&](Completion d) { openAI.sendChatRequest("Q", "", d); }, "Invalid endpoint path"},
        {[&](Completion d) { openAI.sendChatRequest("Q", "http://exa mple/v1", d); }, "Invalid endpoint URL"},
        {[&](Completion d) { lmStudio.sendChatRequest("Q", "", d); }, "Invalid endpoint path"},
        {[&](Completion d) { lmStudio.sendChatRequest("Q", "not a url", d); }, "Invalid endpoint URL"},
        {[&](Completion d) { ollama.sendChatRequest("Q", "", d); }, "Invalid endpoint path"},
        {[&](Completion d) {
             // The model name is part of Gemini's path, so a space in it spoils the address. It is
             // set inside the call because the loop selects the instance just before.
             instance->setModel("gemini pro");
             gemini.sendChatRequest("Q", d);
         },
         "Invalid endpoint URL"},
        {[&](Completion d) { proxy.sendChatRequest("Q", d); },
         "Vantreel authorization code not available. Please request it first."},
    };
    for (const Case& c : cases) {
        select(AIProviderType::google);
        EXPECT_FALSE(await(c.send));
        EXPECT_EQ(chat->errorMessage(), c.error);
        EXPECT_FALSE(chat->isLoading());
    }
    // The Gemini and Vantreel clients hold this server's address, so a request they let through
    // would show up here.
    EXPECT_TRUE(server.requests().isEmpty());
}

// No instance is selected in this test. OpenAI goes first because it must fail without a message,
// which could not be told once LM Studio has set one.
TEST_F(ChatClients, WithoutASelectedInstanceOnlyLMStudioAndGeminiSaySo)
{
    LMStudioServiceVM lmStudio(job, chat.get());
    GoogleGeminiServiceVM gemini(job, chat.get());
    OpenAIServiceVM openAI(job, chat.get());
    EXPECT_FALSE(await([&](Completion d) { openAI.sendChatRequest("Q", server.baseUrl(), d); }));
    EXPECT_EQ(chat->errorMessage(), std::nullopt);
    EXPECT_FALSE(await([&](Completion d) { lmStudio.sendChatRequest("Q", server.baseUrl(), d); }));
    EXPECT_EQ(chat->errorMessage(), "No AI instance selected");
    // Gemini's message is the same as LM Studio's, so the old one must go for the next check to
    // mean anything.
    chat->setErrorMessage(std::nullopt);
    EXPECT_FALSE(await([&](Completion d) { gemini.sendChatRequest("Q", d); }));
    EXPECT_EQ(chat->errorMessage(), "No AI instance selected");
}

// The address lies in a range reserved for documentation, so no real machine is meant. Both ways
// of supplying an address are covered: with the call for the custom provider and in the
// constructor for Gemini.
TEST_F(ChatClients, AKeyNeverTravelsOverPlainHttpToAnotherMachine)
{
    OpenAIServiceVM custom(job, chat.get());
    GoogleGeminiServiceVM gemini(job, chat.get(), "http://192.0.2.7/v1beta/models/");
    select(AIProviderType::custom);
    EXPECT_FALSE(await([&](Completion d) { custom.sendChatRequest("Q", "http://192.0.2.7/v1/chat/completions", d); }));
    EXPECT_EQ(chat->errorMessage(), "The API key is not sent to 192.0.2.7 over plain http, where anyone on the way "
                                    "could read it. Use an https:// address.");
    EXPECT_FALSE(chat->isLoading());
    select(AIProviderType::google);
    chat->setErrorMessage(std::nullopt);
    EXPECT_FALSE(await([&](Completion d) { gemini.sendChatRequest("Q", d); }));
    EXPECT_TRUE(chat->errorMessage().value_or("").contains("plain http"));
}

// Covers successful replies of every client and an error reply that repeats the key, since a
// logged error body would give it away just as a logged request would.
TEST_F(ChatClients, NeitherKeysNorAnswersNorTranscriptsReachTheLog)
{
    // Must exist before the first request, or earlier output would escape the check.
    StdoutCapture output;
    for (const WireCase& c : wireCases()) {
        response = {200, c.reply};
        ask(sender(c.client));
    }
    response = {401, R"({"error":"invalid api key sk-secret"})"};
    ask(sender(Client::openAI));
    const QString printed = output.text();
    // Proves that the capture works and that the log gives the size of a reply in place of its
    // content; without it, the checks below would also pass on empty output.
    EXPECT_TRUE(printed.contains("Ollama Response: HTTP 200, " + QString::number(ollamaReply.size()) + " bytes"));
    for (const char* secret : {"sk-secret", "code-1", "An answer", "Hello world"})
        EXPECT_FALSE(printed.contains(QLatin1String(secret))) << secret;
}

// A failure below HTTP must reach the chat as the transfer's own message, without the question
// being added to the history.
TEST_F(ChatClients, AnUnreachableServiceReportsTheTransfersError)
{
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the listener again leaves a port where a
    // connection is refused at once, and the number must be read before that because a closed
    // server reports 0.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    LMStudioServiceVM lmStudio(job, chat.get());
    select(AIProviderType::lmstudio);
    EXPECT_FALSE(await([&](Completion d) { lmStudio.sendChatRequest("Q", QString("http://127.0.0.1:%1").arg(port), d); }));
    EXPECT_EQ(chat->errorMessage(), "Connection refused");
    EXPECT_FALSE(chat->isLoading());
    EXPECT_TRUE(chat->history().isEmpty());
}

// An empty setting falls back to the local default, and a trailing slash is dropped so that the
// path does not start with two.
TEST(ChatEndpointsTest, OllamaChatsWithTheConfiguredServer)
{
    EXPECT_EQ(ChatEndpoints::ollamaChat(""), "http://localhost:11434/api/chat");
    EXPECT_EQ(ChatEndpoints::ollamaChat("http://10.0.0.5:11434/"), "http://10.0.0.5:11434/api/chat");
    EXPECT_EQ(ChatEndpoints::ollamaChat("http://localhost:11434"), "http://localhost:11434/api/chat");
}

// Starts a TLS server with a certificate that signs itself, which the client has no reason to
// trust, and checks that the handshake error ends the request before the Authorization header goes
// out.
TEST_F(ChatClients, AnUntrustedCertificateEndsTheRequestBeforeTheKeyIsSent)
{
    QTemporaryDir dir;
    QProcess openssl;
    // The -nodes option leaves the key without a passphrase, so that QSslKey can load it as it is.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1",
                              "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    // Also stops the test when openssl cannot be started, since waitForFinished then returns
    // false.
    ASSERT_TRUE(openssl.waitForFinished(hangCeilingMs) && openssl.exitCode() == 0) << openssl.readAllStandardError().toStdString();
    QFile certFile(dir.filePath("cert.pem"));
    QFile keyFile(dir.filePath("key.pem"));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    QSslServer tlsServer;
    tlsServer.setSslConfiguration(tls);
    ASSERT_TRUE(tlsServer.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    // Collects what the server reads after decryption, so a key that was sent would appear here as
    // plain text.
    QObject::connect(&tlsServer, &QSslServer::pendingConnectionAvailable, &tlsServer, [&] {
        QTcpSocket* socket = tlsServer.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&received, socket] { received += socket->readAll(); });
    });

    OpenAIServiceVM custom(job, chat.get());
    select(AIProviderType::custom);
    const QString endpoint = QString("https://127.0.0.1:%1/v1/chat/completions").arg(tlsServer.serverPort());
    EXPECT_FALSE(await([&](Completion d) { custom.sendChatRequest("Q", endpoint, d); }));
    // Only the mention of SSL is checked, since the rest of the wording comes from the TLS
    // library.
    EXPECT_TRUE(chat->errorMessage().value_or("").contains("SSL", Qt::CaseInsensitive))
        << chat->errorMessage().value_or("").toStdString();
    EXPECT_FALSE(received.contains("sk-secret"));
}
