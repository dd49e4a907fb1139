/*
 * Checks the translate tab's view model, with a local HTTP server answering in place of DeepL. The
 * fixture points the translation view model at that server and stores a key, so a run goes from
 * the tab through the translation view model to the server and back into the job's segments. Runs
 * are asynchronous: a test starts one, waits until isTranslating() is false and only then reads
 * texts and errors. The rules for enabling the button and for the progress text are static
 * functions, checked from tables of cases.
 */
#include "FakeHttpServer.h"
#include "SidePanelFixture.h"
#include "StdoutCapture.h"

#include "model/SystemSettingVM.h"
#include "model/TranscribeSegment.h"
#include "processing/TranslationVM.h"
#include "ui/sidepanel/TranslateTabVM.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Translates each text of a DeepL request as "de:" and the text.
FakeHttpServer::Response translateAll(const FakeHttpServer::Request& request)
{
    // The body is form data with one "text" field per segment text, so it is read as a query. The
    // answers keep the order of the fields, because a DeepL reply has no other link between a
    // translation and its text.
    QJsonArray translations;
    for (const QString& text : QUrlQuery(QString::fromUtf8(request.body)).allQueryItemValues("text", QUrl::FullyDecoded))
        translations.append(QJsonObject{{"detected_source_language", "EN"}, {"text", "de:" + text}});
    return {200, QJsonDocument(QJsonObject{{"translations", translations}}).toJson()};
}

} // namespace

class TranslateTab : public SidePanelFixture {
protected:
    TranslateTab()
    {
        // The server member is initialised before this body runs, so its address is already known
        // here.
        translation.setDeepLEndpoints(QUrl(server.baseUrl() + "/free/v2/translate"), QUrl(server.baseUrl() + "/paid"));
        // A key ending in ":fx" belongs to DeepL's free plan, which has an address of its own;
        // that is why two endpoints are set.
        onboarding.settings->setDeepLAPIKey("secret-key:fx");
    }
    FakeHttpServer server{&translateAll};
    TranslationVM& translation = *services().translationVM;
};

TEST_F(TranslateTab, TranslateIsOffOnlyWhileSourceAndTargetAreTheSame)
{
    using Code = std::optional<QString>;
    // Codes are compared as they stand: two missing values are equal and so are two "auto", while
    // a missing value differs from any code.
    const std::tuple<Code, Code, bool> cases[] = {
        {"en", "en", false}, {std::nullopt, std::nullopt, false}, {"en", std::nullopt, true},
        {std::nullopt, "de", true}, {"auto", "de", true}, {"auto", "auto", false}, {"en", "es", true},
    };
    for (const auto& [source, target, enabled] : cases)
        EXPECT_EQ(TranslateTabVM::canTranslate(source, target), enabled)
            << source.value_or("-").toStdString() << " " << target.value_or("-").toStdString();
}

TEST_F(TranslateTab, TargetsFollowTheEngineAndEachChoiceSavesOnce)
{
    TranslateTabVM tab(services());
    tab.setEngineIndex(1);
    EXPECT_EQ(tab.targetNames().size(), 32);
    // Bulgarian is in the DeepL list but not in the on-device one, which the switch of engine
    // below relies on.
    tab.setTargetIndex(int(tab.targetNames().indexOf("Bulgarian")));
    EXPECT_EQ(job->translateLanguge(), "bg");
    tab.setShowTranslate(true);
    // One save each for the engine, the target and the show switch.
    EXPECT_EQ(saves, 3);
    tab.setEngineIndex(0);
    EXPECT_EQ(saves, 4);
    EXPECT_EQ(tab.targetNames().size(), 19);
    EXPECT_EQ(job->translateLanguge(), "bg") << "the target stays when the engine changes";
    // The kept "bg" has no row among the 19 on-device targets, hence -1. Translating stays
    // possible because canTranslate() compares the codes and not the row.
    EXPECT_EQ(tab.targetIndex(), -1);
    EXPECT_TRUE(tab.canTranslate());
    EXPECT_EQ(tab.engineNames(), (QStringList{"On-device (Apertium)", "DeepL"}));
    job->setTranslateLanguge("en");
    EXPECT_FALSE(tab.canTranslate());
}

TEST_F(TranslateTab, TheNoteDescribesTheChosenEngine)
{
    TranslateTabVM tab(services());
    QSignalSpy changes(&tab, &TranslateTabVM::changed);
    EXPECT_EQ(tab.engineNote(),
              "On-device translation uses Apertium and works for the language pairs installed on this system.");
    tab.setEngineIndex(1);
    // At least one signal is required; the exact number is left open.
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(tab.engineNote(),
              "DeepL translates on DeepL's servers with your DeepL API key, set in Settings → Translation.");
    EXPECT_FALSE(tab.engineNote().contains("Apertium"));
}

TEST_F(TranslateTab, ProgressShowsTheTruncatedPercent)
{
    // 0.29 * 100 is 28.999999999999996 in a double, so a bare truncation would show 28%. 0.999
    // must not round up, or 100% would appear before the end.
    const std::pair<double, const char*> cases[] = {{0, "0%"}, {0.29, "29%"}, {0.5, "50%"}, {0.999, "99%"}, {1, "100%"}};
    for (const auto& [progress, text] : cases)
        EXPECT_EQ(TranslateTabVM::progressText(progress), text) << progress;
}

TEST_F(TranslateTab, ADeepLRunWritesEverySegmentAndCancelStopsItsRequest)
{
    job->setTranslateEngine(TranslateEngine::deepL);
    job->setTranslateLanguge("de");
    TranslateTabVM tab(services());

    // A held request keeps the run waiting at a known point, so the cancel cannot come after the
    // answer.
    server.setHoldRequests(true);
    tab.translate();
    EXPECT_TRUE(tab.isTranslating());
    // Cancelling before the request has arrived would not show that an open request is stopped.
    ASSERT_TRUE(waitUntil([this] { return !server.requests().isEmpty(); }));
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "DeepL-Auth-Key secret-key:fx");
    tab.cancel();
    ASSERT_TRUE(waitUntil([&tab] { return !tab.isTranslating(); }));
    // A cancelled run ends like a failed one, with a message and with no segment written.
    EXPECT_TRUE(translation.errorMessage().startsWith("Translation failed: ")) << translation.errorMessage().toStdString();
    for (const TranscribeSegment* segment : segments())
        EXPECT_EQ(segment->translatedText(), std::nullopt);

    // The same tab runs again after the cancel; success must fill each segment and clear the
    // earlier message.
    server.setHoldRequests(false);
    tab.translate();
    ASSERT_TRUE(waitUntil([&tab] { return !tab.isTranslating(); }));
    for (const TranscribeSegment* segment : segments())
        EXPECT_EQ(segment->translatedText(), "de:" + segment->text());
    EXPECT_TRUE(job->showTranslate());
    EXPECT_EQ(translation.errorMessage(), "");
}

// A refused DeepL request is shown on the tab with its reason and printed, until a run succeeds.
TEST_F(TranslateTab, AFailedDeepLRunShowsAndPrintsItsReason)
{
    FakeHttpServer refusing([](const FakeHttpServer::Request&) { return FakeHttpServer::Response{403, {}}; });
    // Replaces the endpoints set by the fixture, so this run meets only the server that answers
    // 403.
    translation.setDeepLEndpoints(QUrl(refusing.baseUrl() + "/free/v2/translate"), QUrl(refusing.baseUrl() + "/paid"));
    job->setTranslateEngine(TranslateEngine::deepL);
    job->setTranslateLanguge("de");
    TranslateTabVM tab(services());
    EXPECT_EQ(tab.errorText(), "");

    // Capturing starts just before the run so that the log holds what the run prints.
    StdoutCapture log;
    tab.translate();
    ASSERT_TRUE(waitUntil([&tab] { return !tab.isTranslating(); }));
    EXPECT_TRUE(tab.errorText().startsWith("Translation failed: ")) << tab.errorText().toStdString();
    EXPECT_TRUE(log.text().contains("Translation failed for job")) << log.text().toStdString();

    // Back to the answering server: a successful run has to remove the error shown on the tab.
    translation.setDeepLEndpoints(QUrl(server.baseUrl() + "/free/v2/translate"), QUrl(server.baseUrl() + "/paid"));
    tab.translate();
    ASSERT_TRUE(waitUntil([&tab] { return !tab.isTranslating(); }));
    EXPECT_EQ(tab.errorText(), "");
}
