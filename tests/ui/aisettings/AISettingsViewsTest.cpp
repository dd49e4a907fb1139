/*
 * Loads the three AI settings pages in a QML harness and drives them with clicks and key strokes.
 * Items are found by object name, and results are read both from the items' properties and from
 * the store or view models behind them. The fixture exposes the shared objects before any page is
 * loaded, because the pages look them up by name. Time comes from a fake clock, so a delay passes
 * when a test advances it.
 */
#include "AISettingsFixture.h"
#include "FakeJournalctl.h"
#include "FakeScheduler.h"
#include "QmlHarness.h"

#include "model/AIPrompt.h"
#include "model/ModelContext.h"
#include "ui/settings/AISettingsVM.h"
#include "ui/settings/AIPromptSettingVM.h"
#include "ui/settings/AboutLinks.h"
#include "ui/settings/InstructionSetVM.h"
#include "ui/shell/AppUpdaterVM.h"
#include "ui/shell/LogStoreVM.h"

#include <QQuickItem>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The three pages as the settings sheet shows them: made without arguments, reading the shared
// objects the application hands to every view.
class AISettingsViewsTest : public AISettingsFixture {
protected:
    // The base set-up comes first, since aiSettings is built from its settings and context.
    void SetUp() override
    {
        AISettingsFixture::SetUp();
        // The settings' first microphone lookup warns when no sound server answers; that is not the views'.
        qml.takeWarnings();
        // The mark that default prompts were already added lives in QSettings, outside the
        // throwaway store. Unless it is removed, an earlier test would keep the prompt page from
        // adding them.
        QSettings().remove(AIPromptSettingVM::seededKey);
        aiSettings = std::make_unique<AISettingsVM>(*settings, *context);
        qml.expose("updaterVM", &updater);
        qml.expose("logStoreVM", &logStore);
        qml.expose("aiSettingsVM", aiSettings.get());
    }
    // A missing item is recorded as a failure and null is returned. Tests that expect an item to
    // be absent call findObject() on the harness instead.
    QQuickItem* item(const QString& objectName) const
    {
        auto* found = qml.find<QQuickItem>(objectName);
        EXPECT_TRUE(found) << objectName.toStdString();
        return found;
    }
    // The keys go to the window and so to whichever item has the focus. Since toLatin1() is used,
    // typed text has to stay within Latin-1.
    void typeKeys(const QString& typed)
    {
        for (const QChar character : typed)
            QTest::keyClick(qml.window(), character.toLatin1());
        qml.processEvents();
    }
    QString text(const QString& objectName) const { return item(objectName)->property("text").toString(); }
    // The click gives the field the focus; without it the keys would go elsewhere.
    void typeInto(const QString& objectName, const QString& typed)
    {
        qml.click(item(objectName));
        typeKeys(typed);
    }

    // The order of these members matters. The clock and the fake journal come before the log store
    // and the updater built from them, and the harness comes last, so that it is destroyed before
    // the objects its views read.
    FakeScheduler clock;
    FakeJournalctl journalctl{R"({"MESSAGE":"none"})"};
    LogStoreVM logStore{"app.log", clock, SystemJournal(journalctl.program())};
    AppUpdaterVM updater{clock, "2.1", "57"};
    std::unique_ptr<AISettingsVM> aiSettings;
    QmlHarness qml;
};

} // namespace

// Compares the labels with the functions that supply them and opens the log twice.
TEST_F(AISettingsViewsTest, AboutShowsTheVersionAndPlaceholderLinksAndOpensTheLogAgainAndAgain)
{
    ASSERT_TRUE(qml.load("AboutTab", {}, QSize(700, 700)));
    qml.render();
    // The version "2.1" and the build "57" are joined with a dot.
    EXPECT_EQ(text("about-version"), "2.1.57");
    EXPECT_EQ(text("about-instruction-set"), InstructionSetVM().text());
    EXPECT_EQ(text("about-website"), AboutLinks::websiteText());
    EXPECT_EQ(text("about-email"), AboutLinks::emailText());
    for (const QUrl& link : {AboutLinks::websiteUrl(), AboutLinks::forumUrl()})
        EXPECT_TRUE(link.host().endsWith(".example.com")) << link.toString().toStdString();
    EXPECT_EQ(AboutLinks::emailUrl().toString(), "mailto:" + AboutLinks::emailText());
    EXPECT_TRUE(AboutLinks::emailText().endsWith(".example.com"));

    QObject* sheet = qml.findObject("about-log-sheet");
    ASSERT_TRUE(sheet);
    // The second round shows that closing the sheet leaves it able to open again. It is the same
    // object both times, so the pointer found before the loop stays usable.
    for (int round = 0; round < 2; ++round) {
        qml.click(item("about-show-log"));
        qml.render();
        ASSERT_TRUE(sheet->property("visible").toBool()) << round;
        qml.click(item("log-close"));
        qml.render();
        EXPECT_FALSE(sheet->property("visible").toBool()) << round;
    }
}

// Uses a second harness, because the fixture's one already exposes an updater with a known
// version. Empty version and build each become "Unknown".
TEST_F(AISettingsViewsTest, AboutShowsTheSpinnerAndADisabledCheckWhileCheckingAndTheUnknownVersion)
{
    AppUpdaterVM unknown{clock, "", ""};
    QmlHarness about; // goes before the checker it reads
    about.expose("updaterVM", &unknown);
    about.expose("logStoreVM", &logStore);
    ASSERT_TRUE(about.load("AboutTab", {}, QSize(700, 700)));
    const auto aboutItem = [&about](const char* name) { return about.find<QQuickItem>(name); };
    EXPECT_EQ(aboutItem("about-version")->property("text").toString(), "Unknown.Unknown");
    EXPECT_FALSE(aboutItem("about-checking")->isVisible());
    about.click(aboutItem("about-check-updates"));
    EXPECT_TRUE(unknown.isChecking());
    EXPECT_TRUE(aboutItem("about-checking")->isVisible());
    EXPECT_FALSE(aboutItem("about-check-updates")->isEnabled());
    // Moving the fake clock on by one second ends the check, so the test does not really wait.
    clock.advance(1s);
    EXPECT_FALSE(aboutItem("about-checking")->isVisible());
    EXPECT_TRUE(aboutItem("about-check-updates")->isEnabled());
}

// Goes from an empty page to an opened card, checking what is visible at each stage.
TEST_F(AISettingsViewsTest, AnAddedOllamaCardOpensOnItsRowsWithAnEmptyDisabledModelMenu)
{
    ASSERT_TRUE(qml.load("AIServiceTab", {}, QSize(700, 700)));
    EXPECT_FALSE(qml.findObject("service-card0"));
    EXPECT_EQ(item("service-provider")->property("currentText").toString(), "OpenAI");

    QObject* viewModel = qml.root()->property("viewModel").value<QObject*>();
    // Sets the provider on the view model instead of working the drop-down's popup. The check
    // after the add shows that the drop-down follows.
    viewModel->setProperty("selectedProvider", "Ollama");
    qml.click(item("service-add"));
    qml.render();
    EXPECT_EQ(item("service-provider")->property("currentText").toString(), "Ollama");
    EXPECT_EQ(text("service-name"), "Ollama");
    EXPECT_FALSE(item("service-details")->isVisible());

    qml.click(item("service-toggle"));
    qml.render();
    EXPECT_TRUE(item("service-details")->isVisible());
    EXPECT_TRUE(item("service-url-row")->isVisible());
    // The address is the one Ollama endpoints are given when added. With no models known, the menu
    // holds a single placeholder text and is disabled.
    EXPECT_EQ(text("service-url"), "http://127.0.0.1:11434");
    EXPECT_FALSE(item("service-key-row")->isVisible());
    EXPECT_EQ(item("service-model-menu")->property("currentText").toString(), "No models available");
    EXPECT_FALSE(item("service-model-menu")->isEnabled());
    EXPECT_TRUE(item("service-refresh")->isVisible());
}

// Types a key with spaces at both ends into the masked field. The endpoint must get it unchanged,
// and revealing the field must change the display mode without touching the text.
TEST_F(AISettingsViewsTest, TheKeyFieldIsMaskedUntilShownAndKeepsWhatWasTyped)
{
    AIServiceInstance* custom = addStored(AIProviderType::custom);
    ASSERT_TRUE(qml.load("AIServiceTab", {}, QSize(700, 700)));
    qml.click(item("service-toggle"));
    qml.render();
    EXPECT_EQ(item("service-key")->property("echoMode").toInt(), 2) << "TextInput.Password";
    typeInto("service-key", " sk-typed 1 ");
    EXPECT_EQ(custom->apiKey(), " sk-typed 1 ");
    qml.click(item("service-key-toggle"));
    EXPECT_EQ(item("service-key")->property("echoMode").toInt(), 0) << "TextInput.Normal";
    EXPECT_EQ(text("service-key"), " sk-typed 1 ");
    EXPECT_FALSE(storeBytes().contains("sk-typed"));
}

// The handler is set before the page loads, because showing the page is what starts the fetch.
TEST_F(AISettingsViewsTest, ShowingThePageAsksTheLocalServersAndFillsTheMenu)
{
    server.setHandler([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response{200, R"({"models":[{"name":"llama3"},{"name":"qwen"}]})"};
    });
    AIServiceInstance* ollama = addStored(AIProviderType::ollama, server.baseUrl());
    ASSERT_TRUE(qml.load("AIServiceTab", {}, QSize(700, 700)));
    // The endpoint was stored without a model, so it takes the first name fetched. Waiting for
    // that name is waiting for the reply to be processed.
    ASSERT_TRUE(waitUntil([ollama] { return ollama->model() == "llama3"; }));
    qml.click(item("service-toggle"));
    qml.render();
    EXPECT_TRUE(item("service-model-menu")->isEnabled());
    EXPECT_EQ(item("service-model-menu")->property("currentText").toString(), "llama3");
    EXPECT_EQ(item("service-model-menu")->property("count").toInt(), 2);
}

// The two seeded prompts are cards 0 and 1, so the one added here is card 2.
TEST_F(AISettingsViewsTest, ThePromptPageSeedsTheDefaultsAndOpensANewPromptForItsText)
{
    ASSERT_TRUE(qml.load("AIPromptTab", {}, QSize(700, 700)));
    qml.render();
    EXPECT_TRUE(qml.findObject("prompt-card0"));
    EXPECT_TRUE(qml.findObject("prompt-card1"));
    EXPECT_FALSE(qml.findObject("prompt-card2"));

    typeInto("prompt-new-title", "Questions");
    qml.click(item("prompt-add"));
    qml.render();
    // Adding clears the title field, ready for the next prompt.
    EXPECT_EQ(text("prompt-new-title"), "");
    QQuickItem* editor = item("prompt-content2");
    ASSERT_TRUE(editor);
    // The new prompt is open at once while an older one stays closed, so its text can be typed
    // straight away.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(item("prompt-content0")->isVisible());
    qml.click(editor);
    typeKeys("Which?");
    Result<QList<AIPrompt*>> prompts = context->fetchAll<AIPrompt>();
    ASSERT_TRUE(prompts.ok());
    EXPECT_EQ(prompts.value().last()->content(), "Which?");
    // No unsaved changes after typing means the edits were written without a separate save step.
    EXPECT_FALSE(context->hasChanges()) << "saved at once";
}
