// The AI chat in the real application under a virtual X server: a custom OpenAI-compatible endpoint is
// added on the settings sheet's AI Service page by typing into its card, made the default, and a question
// asked in a completed job's chat pane is answered by a fake server on 127.0.0.1. The key travels in the
// request's header and nowhere into the store file or the app's log.
#include "FakeHttpServer.h"
#include "HangCeiling.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "model/ModelContext.h"
#include "model/SharedModelContainer.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// One constant is typed into the card, expected in the request header and searched for in the
// files, so the three checks cannot drift apart.
const QString apiKey = "sk-e2e-7f3a9c";

using WindowItems::findVisible;

QQuickItem* waitFor(QQuickWindow& window, const std::function<bool(QQuickItem*)>& matches)
{
    return WindowItems::waitForVisible(window, matches);
}

QQuickItem* waitFor(QQuickWindow& window, const QString& objectName)
{
    return WindowItems::waitForVisible(window, objectName);
}

bool click(QQuickWindow& window, QQuickItem* item)
{
    // A null item gives false, so a lookup can be passed straight in and the ASSERT_TRUE around
    // the call reports the missing item.
    if (!item)
        return false;
    WindowItems::click(window, *item);
    return true;
}

// Clicks the field, selects what it holds and types the text over it.
bool typeInto(QQuickWindow& window, QQuickItem* field, const QString& text)
{
    // Keys go to whichever item has the focus, so typing waits until this field holds it. A null
    // field already fails in click(), before the lambda could read it.
    if (!click(window, field) || !QTest::qWaitFor([&] { return field->hasActiveFocus(); }, hangCeilingMs))
        return false;
    WindowItems::typeOver(window, text);
    // Reading the text back catches lost keys and old text left in the field.
    return field->property("text").toString() == text;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that is missing or cannot be opened reads as empty, and a search in it finds nothing.
    // The test therefore also checks that the files it relies on have content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A completed job of two segments, saved to the store the application opens.
void storeCompletedJob()
{
    ModelContext& store = sharedModelContainer();
    auto* job = new TranscribeJob(JobType::audio, "Standup", "", QDir::homePath() + "/standup.mp3");
    store.insert(job);
    // The segments run from 0 to 2 s and from 2 to 4 s, in order 0 and 1. They are tied to the job
    // through the pointer passed in, and the first one's text is later looked for in the request.
    new TranscribeSegment("We ship on Friday.", job, 0, 2, 2, 0);
    new TranscribeSegment("Tests are green.", job, 2, 4, 2, 1);
    job->setJobStatus(JobStatus::completed);
    ASSERT_FALSE(store.save());
}

TEST(AIChatTest, AQuestionToANewDefaultEndpointIsAnsweredInTheChatPane)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // The reply is the same whatever is asked, so a wrong request would still be answered; its
    // content is checked separately at the end.
    FakeHttpServer server([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response{
            200, R"({"choices":[{"message":{"role":"assistant","content":"The release is on Friday."}}]})"};
    });
    // The onboarding flag and the job are written before the application is built, so it starts
    // with both in place.
    QSettings().setValue(OnboardingGate::completedKey, true);
    storeCompletedJob();

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The AI Service page: a Custom endpoint, typed into its card, made the default.
    ASSERT_TRUE(click(*window, waitFor(*window, "menu-settings")));
    ASSERT_TRUE(click(*window, waitFor(*window, "sidebar-AI Service")));
    ASSERT_TRUE(click(*window, waitFor(*window, "service-provider")));
    // The entry in the opened list is found by its type and text, as it is not looked up by an
    // object name here.
    ASSERT_TRUE(click(*window, waitFor(*window, [](QQuickItem* item) {
        return item->inherits("QQuickAbstractButton") && item->property("text").toString() == "Custom";
    })));
    // Add is clicked only once the selector reads Custom, so the new card belongs to that
    // provider. The selector is looked up afresh on each poll.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* provider = findVisible(*window, "service-provider");
        return provider && provider->property("currentText").toString() == "Custom";
    }, hangCeilingMs));
    ASSERT_TRUE(click(*window, waitFor(*window, "service-add")));
    QQuickItem* card = waitFor(*window, "service-card0");
    ASSERT_TRUE(card);
    // The card may already be unfolded, and a click on the toggle would then fold it, so it is
    // clicked only when the URL field is not showing.
    if (!findVisible(*window, "service-url")) {
        ASSERT_TRUE(click(*window, waitFor(*window, "service-toggle")));
    }
    const QString endpoint = server.baseUrl() + "/v1/chat/completions";
    ASSERT_TRUE(typeInto(*window, waitFor(*window, "service-url"), endpoint));
    ASSERT_TRUE(typeInto(*window, waitFor(*window, "service-model-field"), "team-model"));
    ASSERT_TRUE(typeInto(*window, waitFor(*window, "service-key"), apiKey));
    QQuickItem* makeDefault = waitFor(*window, "service-default");
    ASSERT_TRUE(click(*window, makeDefault));
    // The click alone does not prove the change, so the sheet is closed only after the switch
    // reads as checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return makeDefault->property("checked").toBool(); }, hangCeilingMs));
    ASSERT_TRUE(click(*window, waitFor(*window, "settings-close")));
    // The sheet has to be gone before the job list is clicked, or it could still take the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.sheetPresenter().rowCount() == 0; }, hangCeilingMs));

    // The completed job from the list, its chat pane, a question sent.
    ASSERT_TRUE(click(*window, waitFor(*window, [](QQuickItem* item) {
        // Rows share the object name, so the title text picks out the job.
        return item->objectName() == "row-title" && item->property("text").toString() == "Standup";
    })));
    ASSERT_TRUE(click(*window, waitFor(*window, "chat-toggle")));
    QQuickItem* endpointButton = waitFor(*window, "endpointButton");
    ASSERT_TRUE(endpointButton);
    EXPECT_EQ(endpointButton->property("text").toString(), "Custom") << "the pane selects the new default";
    ASSERT_TRUE(typeInto(*window, waitFor(*window, "promptField"), "When do we ship?"));
    ASSERT_TRUE(click(*window, waitFor(*window, "sendButton")));

    QQuickItem* answer = nullptr;
    // The lambda stores the bubble it finds in the outer variable, which the position check below
    // uses. The child list is tested for emptiness before first() is called on it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        answer = findVisible(*window, "bubble1");
        return answer && !answer->childItems().isEmpty()
            && answer->childItems().first()->property("text").toString().contains("The release is on Friday.");
    }, hangCeilingMs)) << "the answer shows as the second bubble";
    QQuickItem* question = findVisible(*window, "bubble0");
    ASSERT_TRUE(question);
    EXPECT_GT(question->x(), answer->x()) << "the question sits right, the answer left";

    // The count is asserted before first() is read, and it also shows that one question made
    // exactly one request.
    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer " + apiKey.toUtf8());
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body["model"].toString(), "team-model");
    EXPECT_TRUE(request.body.contains("When do we ship?"));
    // This text was only in the stored segments, never typed in the chat, so finding it shows that
    // the transcript was added.
    EXPECT_TRUE(request.body.contains("We ship on Friday.")) << "the transcript goes with the question";

    // Saving first puts pending changes on disk; a key still held only in memory would escape the
    // search below.
    ASSERT_FALSE(sharedModelContainer().save());
    const QString storePath = sharedModelContainer().storePath();
    // In write-ahead mode SQLite keeps recent commits in the -wal file until a checkpoint, so
    // searching the main file alone could miss the key.
    for (const QString& path : {storePath, storePath + "-wal", app.logStoreVM().logFilePath()})
        EXPECT_FALSE(fileBytes(path).contains(apiKey.toUtf8())) << path.toStdString();
    EXPECT_FALSE(fileBytes(storePath).isEmpty());
    EXPECT_FALSE(fileBytes(app.logStoreVM().logFilePath()).isEmpty()) << "the log was written, so its check means something";
}

} // namespace
