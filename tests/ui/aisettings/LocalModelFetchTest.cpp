/*
 * Checks how model lists are fetched from Ollama and LM Studio servers, with a fake HTTP server
 * standing in for both. A test sets the reply, stores an endpoint pointing at the server, runs the
 * fetch to its end and then looks at the requests received, the page's list for that endpoint and
 * the endpoint's model. A good reply replaces the list and fills an empty model; a failed one
 * leaves both alone. The loading state must be cleared either way.
 */
#include "AISettingsFixture.h"

#include "ui/settings/AIServiceCardVM.h"
#include "ui/settings/LocalModelServer.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

using Response = FakeHttpServer::Response;

// Adds short forms for setting the reply, reading an Ollama endpoint's list and catching what a
// fetch prints.
class LocalModelFetchTest : public AISettingsFixture {
protected:
    // The server answers every request with this.
    void answer(int status, const QByteArray& body)
    {
        // Status and body are captured by copy, as the handler is called long after answer() has
        // returned.
        server.setHandler([status, body](const FakeHttpServer::Request&) { return Response{status, body}; });
    }
    QStringList ollamaList(AIServiceInstance* instance) const
    {
        return page->fetchedModels(AIProviderType::ollama, instance->id());
    }
    // Fetches while capturing what is printed.
    std::string fetchPrinting(AIServiceInstance* instance)
    {
        // Standard output alone is captured. The fetch is waited for inside the capture, so a line
        // printed when it fails is included.
        testing::internal::CaptureStdout();
        fetchAndWait(instance);
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST_F(LocalModelFetchTest, AnEndpointWithoutAddressIsAskedAtItsKindsLocalAddress)
{
    EXPECT_EQ(LocalModelServer::ollama().listAddress(""), "http://127.0.0.1:11434/api/tags");
    EXPECT_EQ(LocalModelServer::lmStudio().listAddress(""), "http://127.0.0.1:1234/v1/models");
    EXPECT_EQ(LocalModelServer::ollama().listAddress("http://host:1/"), "http://host:1/api/tags");
    EXPECT_EQ(LocalModelServer::lmStudio().listAddress("http://host:1/base"), "http://host:1/base/v1/models");
}

TEST_F(LocalModelFetchTest, ANamedListFillsAnEmptyModelAndIsSaved)
{
    // Five items of which three have a text name. The one without a name and the one with the
    // number 7 are skipped, while the empty string counts as a name and stays in the list.
    answer(200, R"({"models":[{"name":"llama3:8b","size":1},{"size":2},{"name":7},{"name":""},{"name":"qwen"}]})");
    AIServiceInstance* instance = addStored(AIProviderType::ollama, server.baseUrl(), "", "Home");
    // Gives the request a key it could have sent, so that the missing header proves something.
    instance->setApiKey("sk-never-sent");
    EXPECT_TRUE(fetchPrinting(instance).empty());

    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/tags");
    EXPECT_FALSE(request.headers.contains("authorization")) << "the key is not sent";
    EXPECT_TRUE(request.body.isEmpty());

    EXPECT_EQ(ollamaList(instance), QStringList({"llama3:8b", "", "qwen"})) << "items without a text name are skipped";
    EXPECT_EQ(instance->model(), "llama3:8b");
    EXPECT_FALSE(page->isLoading(AIProviderType::ollama, instance->id()));
    // Without this flag the loop would pass silently if the endpoint were not in the file at all.
    bool found = false;
    for (AIServiceInstance* stored : storedInstances())
        if (stored->id() == instance->id()) {
            found = true;
            EXPECT_EQ(stored->model(), "llama3:8b");
        }
    EXPECT_TRUE(found);
}

// The endpoint already has a model, so the fetch may extend the menu but not change the choice.
// "mine" is put in front of a and b and therefore has index 0.
TEST_F(LocalModelFetchTest, AStoredModelIsKeptAndOfferedFirstWhenTheServerDoesNotListIt)
{
    answer(200, R"({"models":[{"name":"a"},{"name":"b"}]})");
    AIServiceInstance* instance = addStored(AIProviderType::ollama, server.baseUrl(), "mine");
    AIServiceCardVM* card = page->card(instance->id());
    EXPECT_EQ(card->modelOptions(), QStringList{"mine"}) << "selectable before any fetch";
    EXPECT_TRUE(card->modelMenuEnabled());
    fetchAndWait(instance);
    EXPECT_EQ(instance->model(), "mine");
    EXPECT_EQ(card->modelOptions(), QStringList({"mine", "a", "b"}));
    EXPECT_EQ(card->modelIndex(), 0);
}

// An empty list is a valid reply, not a failure. There is no first name to take, so the model
// stays empty and the menu shows its placeholder.
TEST_F(LocalModelFetchTest, AnEmptyListIsStoredAndLeavesTheModelAndAClosedMenu)
{
    answer(200, R"({"models":[]})");
    AIServiceInstance* instance = addStored(AIProviderType::ollama, server.baseUrl());
    fetchAndWait(instance);
    AIServiceCardVM* card = page->card(instance->id());
    EXPECT_EQ(instance->model(), "");
    EXPECT_EQ(card->modelOptions(), QStringList{"No models available"});
    EXPECT_FALSE(card->modelMenuEnabled());
    // The placeholder sits at index 0 like a real entry, so choosing it must be ignored, or its
    // text would be saved as a model.
    card->chooseModel(0);
    EXPECT_EQ(instance->model(), "") << "the placeholder entry is no model";
}

// Runs bad replies one after another against the same endpoint. A list or model damaged by one
// case would therefore show in the following ones too.
TEST_F(LocalModelFetchTest, FailedFetchesLeaveTheEarlierListAndModel)
{
    // Replies that are not valid JSON print an error. HTTP error statuses, and valid JSON of the
    // wrong shape, end the fetch quietly. A single item that is not an object rejects the whole
    // list, unlike an object without a usable name, which is just skipped.
    const struct {
        const char* what;
        int status;
        QByteArray body;
        bool printed;
    } cases[] = {
        {"404", 404, R"({"models":[{"name":"other"}]})", false},
        {"500", 500, "", false},
        {"bad JSON", 200, R"({"models":[{"name":"x"})", true},
        {"array at the top", 200, R"([{"name":"x"}])", false},
        {"no list member", 200, R"({"data":[{"id":"x"}]})", false},
        {"list not an array", 200, R"({"models":{"name":"x"}})", false},
        {"one item not an object", 200, R"({"models":[{"name":"x"},"y"]})", false},
    };
    answer(200, R"({"models":[{"name":"first"},{"name":"second"}]})");
    AIServiceInstance* instance = addStored(AIProviderType::ollama, server.baseUrl());
    fetchAndWait(instance);
    // Choosing the second name makes a wrongful reset visible: going back to the first entry would
    // change the model.
    instance->setModel("second");
    for (const auto& c : cases) {
        answer(c.status, c.body);
        const std::string printed = fetchPrinting(instance);
        EXPECT_EQ(ollamaList(instance), QStringList({"first", "second"})) << c.what;
        EXPECT_EQ(instance->model(), "second") << c.what;
        EXPECT_FALSE(page->isLoading(AIProviderType::ollama, instance->id())) << c.what;
        // rfind() with position 0 can match only at the start, so it tests for the prefix and
        // leaves the rest of the message open.
        if (c.printed)
            EXPECT_EQ(printed.rfind("Error fetching Ollama models: ", 0), 0u) << c.what << ": " << printed;
        else
            EXPECT_TRUE(printed.empty()) << c.what << ": " << printed;
    }
}

TEST_F(LocalModelFetchTest, NoServerListeningIsPrintedAndEndsTheFetch)
{
    // Listening on port 0 makes the system pick a free port. Closing the server again leaves an
    // address where the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString url = QString("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    AIServiceInstance* instance = addStored(AIProviderType::lmstudio, url);
    const std::string printed = fetchPrinting(instance);
    EXPECT_EQ(printed.rfind("Error fetching LMStudio models: ", 0), 0u) << printed;
    EXPECT_FALSE(page->isLoading(AIProviderType::lmstudio, instance->id()));
}

// LM Studio's reply has its names under "data" and "id" instead of "models" and "name". The
// address gets a final slash to check that the path still has just one.
TEST_F(LocalModelFetchTest, LMStudioListsItsDataIds)
{
    answer(200, R"({"object":"list","data":[{"id":"phi-3","object":"model"},{"id":"gemma"}]})");
    AIServiceInstance* instance = addStored(AIProviderType::lmstudio, server.baseUrl() + "/");
    fetchAndWait(instance);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, "/v1/models") << "a trailing slash does not double the one before the path";
    EXPECT_EQ(page->fetchedModels(AIProviderType::lmstudio, instance->id()), QStringList({"phi-3", "gemma"}));
    EXPECT_EQ(instance->model(), "phi-3");
}

// Neither fetch can send anything: one pairs Ollama's server with an LM Studio endpoint, the other
// has text that is no address.
TEST_F(LocalModelFetchTest, AFetchOfTheOtherKindOrAnInvalidAddressSendsNothing)
{
    AIServiceInstance* lmStudio = addStored(AIProviderType::lmstudio, server.baseUrl());
    AIServiceInstance* broken = addStored(AIProviderType::ollama, "not an address");
    bool ended = false;
    page->fetchModels(LocalModelServer::ollama(), lmStudio, [&ended] { ended = true; });
    // No event loop has run yet, so the callback must have been called from inside fetchModels().
    // A caller waiting for the end is not left hanging when there is nothing to ask.
    EXPECT_TRUE(ended);
    EXPECT_FALSE(page->isLoading(AIProviderType::ollama, lmStudio->id()));
    EXPECT_FALSE(page->isLoading(AIProviderType::lmstudio, lmStudio->id()));
    EXPECT_TRUE(fetchPrinting(broken).empty());
    EXPECT_FALSE(page->isLoading(AIProviderType::ollama, broken->id()));
    server.setHoldRequests(true);
    settle(); // nothing may arrive late
    EXPECT_TRUE(server.requests().isEmpty());
}

// Endpoints are stored with LM Studio first and a hosted one in between, so the expected order
// cannot come from the order of storing alone. The path in each address tells the endpoints apart.
TEST_F(LocalModelFetchTest, RefreshingAllAsksOllamaEndpointsInOrderThenLMStudioOnes)
{
    // One server plays both kinds and picks the reply's shape by the end of the path.
    server.setHandler([](const FakeHttpServer::Request& request) {
        return Response{200, request.path.endsWith("/api/tags") ? R"({"models":[{"name":"o"}]})"
                                                                 : R"({"data":[{"id":"l"}]})"};
    });
    const QString base = server.baseUrl();
    addStored(AIProviderType::lmstudio, base + "/studio");
    addStored(AIProviderType::openAI);
    addStored(AIProviderType::ollama, base + "/first");
    addStored(AIProviderType::ollama, base + "/second");
    bool ended = false;
    page->fetchAllLocalModels([&ended] { ended = true; });
    ASSERT_TRUE(waitUntil([&ended] { return ended; }));
    QStringList paths;
    for (const FakeHttpServer::Request& request : server.requests())
        paths.append(QString::fromUtf8(request.path));
    // Ollama endpoints come first, in stored order, and then LM Studio. The hosted OpenAI endpoint
    // is not asked.
    EXPECT_EQ(paths, QStringList({"/first/api/tags", "/second/api/tags", "/studio/v1/models"}));
}

TEST_F(LocalModelFetchTest, ABusyEndpointShowsLoadingAndRefusesASecondRefresh)
{
    // Held requests get no reply, which keeps the endpoint loading for the rest of the test.
    server.setHoldRequests(true);
    AIServiceInstance* instance = addStored(AIProviderType::ollama, server.baseUrl());
    AIServiceCardVM* card = page->card(instance->id());
    card->refresh();
    EXPECT_TRUE(card->loading());
    // Waits until the first request has arrived, so that the second refresh surely falls within a
    // running fetch. The count must then still be 1 after the event loop has had time to deliver
    // another.
    ASSERT_TRUE(waitUntil([this] { return server.requests().size() == 1; }));
    card->refresh();
    settle();
    EXPECT_EQ(server.requests().size(), 1);

    // Deleting the endpoint mid-fetch and closing the page leave nothing behind to crash on.
    card->remove();
    page.reset();
}

// The Google endpoint is not a local kind, so there is nothing to ask, and the callback runs
// before fetchAllLocalModels() returns.
TEST_F(LocalModelFetchTest, RefreshingWithNoLocalEndpointsSendsNoRequest)
{
    addStored(AIProviderType::google);
    bool ended = false;
    page->fetchAllLocalModels([&ended] { ended = true; });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Calls the parser directly, without a server, on input that is cut short, deeply nested, wrongly
// encoded or very long.
TEST_F(LocalModelFetchTest, ReadingARepliesBodySurvivesHostileInput)
{
    const LocalModelServer& ollama = LocalModelServer::ollama();
    // The second body is given its length of 3, because its zero bytes would otherwise end it at
    // once. The third opens 100000 arrays and closes none. All four must be reported as failures.
    for (const QByteArray& body : {QByteArray(), QByteArray("\0\0{", 3), "{\"models\":" + QByteArray(100000, '['),
                                   QByteArray("{\"models\":[{\"name\":\"\xff\xfe")})
        EXPECT_FALSE(ollama.readNames(body).ok()) << body.left(40).toStdString();

    // A name of 1048576 characters has to come through whole.
    const QByteArray longName(1 << 20, 'x');
    Result<std::optional<QStringList>> read = ollama.readNames(
        R"({"models":[{"name":")" + longName + R"("},{"name":"a\u0000b"},{"name":null}]})");
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read.value().has_value());
    // The JSON escape for character zero becomes a real one inside the name, so the expected text
    // is put together with QChar(0). The item whose name is null is skipped, which leaves two of
    // three.
    EXPECT_EQ(*read.value(), QStringList({QString::fromLatin1(longName), QString("a") + QChar(0) + "b"}));
}
