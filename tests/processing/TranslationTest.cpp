/*
 * Runs whole translations through TranslationVM against an HTTP server inside the test, which
 * records the requests and answers as a handler decides. Jobs live in a real store, so results can
 * be checked in memory, after reopening and by direct query. A run needs two clocks: network
 * traffic needs the event loop, and pauses pass only when the fake scheduler is advanced, so tests
 * start translate() and hand its future to drive(). One test checks the encoding of the request
 * body without a server.
 */
#include "EarlierTranslation.h"
#include "FakeAudioInputs.h"
#include "FakeHttpServer.h"
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "QtPrinters.h"
#include "StoreQuery.h"
#include "TranscriptFixture.h"

#include "model/SystemSetting.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/DeepLClient.h"
#include "processing/LanguageDetectVM.h"
#include "processing/TranslationVM.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>

namespace {

using namespace std::chrono_literals;

// The texts of a request's form body, in order.
QStringList sentTexts(const FakeHttpServer::Request& request)
{
    // Full decoding undoes the percent encoding, so tests compare plain texts. Empty values keep
    // their place in the list.
    return QUrlQuery(QString::fromUtf8(request.body)).allQueryItemValues("text", QUrl::FullyDecoded);
}

// A DeepL reply translating each text as "de:" followed by the text.
FakeHttpServer::Response translateAll(const FakeHttpServer::Request& request)
{
    QJsonArray translations;
    for (const QString& text : sentTexts(request))
        translations.append(QJsonObject{{"detected_source_language", "EN"}, {"text", "de:" + text}});
    // One entry per text in the order sent, as a reply with fewer translations than texts is
    // refused.
    return {200, QJsonDocument(QJsonObject{{"translations", translations}}).toJson()};
}

// Common ground for the translation tests: a store, settings with a key, and a server that answers
// by default with translateAll. Tests replace the handler to provoke failures.
class Translation : public TranscriptFixture {
protected:
    void SetUp() override
    {
        // The base opens the store first, since the settings are built on its context.
        TranscriptFixture::SetUp();
        settings = std::make_unique<SystemSettingVM>(*context, scheduler, microphones);
        settings->setDeepLAPIKey("secret-key:fx");
    }

    std::unique_ptr<TranslationVM> translatorFor(TranscribeJob* job)
    {
        auto vm = std::make_unique<TranslationVM>(*context, job, *settings, detector, scheduler);
        // Both endpoints lead to the same server and differ only in path, so the recorded path
        // tells which plan was used.
        vm->setDeepLEndpoints(QUrl(server.baseUrl() + "/free/v2/translate"),
                              QUrl(server.baseUrl() + "/paid/v2/translate"));
        return vm;
    }

    TranscribeJob* numberedJob(int count, const QString& language = "en")
    {
        std::vector<TestSegment> segments;
        for (int i = 1; i <= count; ++i)
            segments.push_back({QString("Line %1").arg(i), float(i), float(i + 1)});
        TranscribeJob* job = makeJob("Numbered", segments);
        job->setLanguage(language);
        job->setTranslateLanguge(QStringLiteral("de"));
        return job;
    }

    // Runs the event loop for the network and moves the fake clock through the pauses until the run ends.
    void drive(const QFuture<void>& run)
    {
        QFutureWatcher<void> watcher;
        watcher.setFuture(run);
        QElapsedTimer limit;
        limit.start();
        while (!run.isFinished() && limit.elapsed() < hangCeilingMs) {
            scheduler.advance(200ms);
            // Each round lets 200 ms of fake time pass, then handles real events until the run
            // finishes or 20 ms are over. The short timer is needed because a run waiting for a
            // pause sends no event that would end the loop. Both connections end with the loop
            // object.
            QEventLoop loop;
            QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // A run that hangs leaves the loop above at the ceiling and fails here instead of blocking
        // the whole test program.
        ASSERT_TRUE(run.isFinished());
    }

    static QStringList translations(TranscribeJob* job)
    {
        QStringList texts;
        // The placeholder keeps a segment without a translation apart from one whose translation
        // is empty.
        for (const TranscribeSegment* segment : job->orderedSegments())
            texts.append(segment->translatedText().value_or("(none)"));
        return texts;
    }

    // Order matters: members are destroyed in reverse, so the settings go before the microphones
    // and the scheduler they were built with.
    FakeScheduler scheduler;
    FakeAudioInputs microphones{{}};
    std::unique_ptr<SystemSettingVM> settings;
    LanguageDetectVM detector;
    FakeHttpServer server{translateAll};
};

TEST_F(Translation, SendsBatchesOfFiftyAndStoresEachReplyInPositionOrder)
{
    TranscribeJob* job = numberedJob(120);
    auto vm = translatorFor(job);
    QList<double> progress;
    // Records the value at each signal. The comparison below therefore also fixes the number of
    // signals: one per batch and none for the start.
    QObject::connect(vm.get(), &TranslationVM::progressChanged, [&] { progress.append(vm->progress()); });

    const QFuture<void> run = vm->translate();
    // The flag has to be set by the time translate() returns, before any event is handled.
    EXPECT_TRUE(vm->isTranslating());
    drive(run);

    // 120 segments split into 50, 50 and 20.
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(sentTexts(server.requests()[0]).size(), 50);
    EXPECT_EQ(sentTexts(server.requests()[1]).first(), "Line 51");
    EXPECT_EQ(sentTexts(server.requests()[2]).size(), 20);
    const FakeHttpServer::Request& first = server.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/free/v2/translate");
    EXPECT_EQ(first.headers.value("authorization"), "DeepL-Auth-Key secret-key:fx");
    EXPECT_EQ(first.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(first.body.startsWith("text=Line%201&text=Line%202&"));
    EXPECT_TRUE(first.body.endsWith("&text=Line%2050&source_lang=en&target_lang=de")) << first.body.toStdString();

    // Progress counts batches and not texts: after the first it is 1/3, not 50/120.
    EXPECT_EQ(progress, (QList<double>{1.0 / 3, 2.0 / 3, 1.0}));
    EXPECT_FALSE(vm->isTranslating());
    EXPECT_EQ(vm->errorMessage(), "");
    EXPECT_TRUE(job->showTranslate());
    EXPECT_EQ(translations(job)[50], "de:Line 51");

    // The id is copied and the view model dropped before reopening, because the view model was
    // built on the context handed to reopen(). From here on the job is looked up anew, so the
    // checks see what was stored.
    const QString id = job->id();
    vm.reset();
    reopen(context);
    TranscribeJob* stored = context->fetchJobs().value().first();
    ASSERT_EQ(stored->id(), id);
    EXPECT_EQ(translations(stored)[119], "de:Line 120");
    EXPECT_TRUE(stored->showTranslate());
}

TEST(DeepLClient, FormBodyEncodesEveryValueAndOmitsAnUnknownSource)
{
    EXPECT_EQ(DeepLClient::formBody({"a", "b"}, QString("en"), "de"), "text=a&text=b&source_lang=en&target_lang=de");
    // An empty text still sends its "text=", or the replies would no longer line up with the
    // segments. Other characters go out as their UTF-8 bytes, so "ü" becomes %C3%BC, and without a
    // source the parameter is left out altogether.
    EXPECT_EQ(DeepLClient::formBody({"a&b=c+d%", "", "Grüße 😀"}, std::nullopt, "zh-Hans"),
              "text=a%26b%3Dc%2Bd%25&text=&text=Gr%C3%BC%C3%9Fe%20%F0%9F%98%80&target_lang=zh-Hans");
}

TEST_F(Translation, TextsWithFormCharactersArriveUnchanged)
{
    TranscribeJob* job = makeJob("Symbols", {{"Tom & Jerry = 1+1 at 100%", 0, 1}, {"", 1, 2}});
    job->setLanguage(QStringLiteral("en"));
    job->setTranslateLanguge(QStringLiteral("de"));
    auto vm = translatorFor(job);
    drive(vm->translate());
    ASSERT_EQ(server.requests().size(), 1);
    // The empty segment is sent like any other, and its reply "de:" lands on it.
    EXPECT_EQ(sentTexts(server.requests()[0]), (QStringList{"Tom & Jerry = 1+1 at 100%", ""}));
    EXPECT_EQ(translations(job), (QStringList{"de:Tom & Jerry = 1+1 at 100%", "de:"}));
}

TEST_F(Translation, ThePlanChoosesTheEndpoint)
{
    TranscribeJob* job = numberedJob(2);
    auto vm = translatorFor(job);
    // The plan is changed after the view model exists, and again between two runs of it, so it has
    // to be read anew for each run. The second run also shows that segments already translated are
    // sent again.
    settings->setDeepLPlan(DeepLPlan::paid);
    drive(vm->translate());
    settings->setDeepLPlan(DeepLPlan::free);
    drive(vm->translate());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path, "/paid/v2/translate");
    EXPECT_EQ(server.requests()[1].path, "/free/v2/translate");
}

TEST_F(Translation, AnUnknownSourceLanguageIsLeftToTheService)
{
    struct Case {
        QString language;
        QString text;
        const char* expectedSource;
    };
    // With "auto" the language is detected from the text, and digits and signs give no result.
    // "und" sends no source even though its text is plain English, while a known code such as "fr"
    // goes out as it is. A null expectation means the parameter must be absent.
    const Case cases[] = {
        {"auto", "The meeting started late because the projector would not connect.", "source_lang=en&"},
        {"auto", "12:30 !!! 4 + 5 = 9", nullptr},
        {"und", "Whatever was said here.", nullptr},
        {"fr", "Bonjour à tous.", "source_lang=fr&"},
    };
    for (const Case& c : cases) {
        TranscribeJob* job = makeJob("Source", {{c.text, 0, 1}});
        job->setLanguage(c.language);
        job->setTranslateLanguge(QStringLiteral("de"));
        auto vm = translatorFor(job);
        drive(vm->translate());
        // Requests pile up over the cases, so the latest one belongs to this case.
        const QByteArray body = server.requests().last().body;
        if (c.expectedSource)
            EXPECT_TRUE(body.contains(c.expectedSource)) << body.toStdString();
        else
            EXPECT_FALSE(body.contains("source_lang")) << body.toStdString();
        EXPECT_TRUE(body.endsWith("target_lang=de")) << body.toStdString();
    }
}

// A refused key and a used-up quota read as such; the key never shows; finished batches stay stored.
TEST_F(Translation, RefusedRequestsEndTheRunWithAReadableReason)
{
    struct Case {
        int status;
        const char* reason;
    };
    for (const Case& c : {Case{403, "HTTP 403"}, Case{456, "quota"}}) {
        TranscribeJob* job = numberedJob(60);
        auto vm = translatorFor(job);
        // The server has already recorded a request when it calls the handler, so the first
        // request of this run is seen with a size one above the present one.
        const qsizetype firstRequest = server.requests().size() + 1;
        server.setHandler([&](const FakeHttpServer::Request& request) -> FakeHttpServer::Response {
            // For 456, the first 50 of the 60 segments are translated and the request for the
            // other 10 is refused. For 403, every request is refused.
            if (server.requests().size() == firstRequest && c.status == 456)
                return translateAll(request);
            // The reply repeats the key on purpose: an error message that passed this text on
            // unchanged would fail the check for the key below.
            return {c.status, R"({"message":"Wrong key secret-key:fx"})"};
        });
        drive(vm->translate());

        EXPECT_TRUE(vm->errorMessage().startsWith("Translation failed: ")) << vm->errorMessage().toStdString();
        EXPECT_TRUE(vm->errorMessage().contains(c.reason)) << vm->errorMessage().toStdString();
        EXPECT_FALSE(vm->errorMessage().contains("secret-key"));
        EXPECT_FALSE(vm->isTranslating());
        if (c.status == 403) {
            EXPECT_FALSE(job->showTranslate()) << "no batch landed";
            EXPECT_EQ(translations(job).first(), "(none)");
        } else {
            EXPECT_TRUE(job->showTranslate());
            EXPECT_EQ(translations(job)[49], "de:Line 50");
            EXPECT_EQ(translations(job)[50], "(none)");
            // One of two batches is done, so progress stays at one half and does not jump to the
            // end.
            EXPECT_DOUBLE_EQ(vm->progress(), 0.5);
        }
        // The handler holds references to this round's variables, so it is replaced before they go
        // out of scope.
        server.setHandler(translateAll);
    }
}

// A run whose second batch is refused never labels translations it did not make: where the segments hold
// translations of another language, they and their label stay as they were, in memory and in the store;
// otherwise the landed batch is kept under its label. A run that reaches the end labels everything.
TEST_F(Translation, ARunThatFailsPartWayLabelsOnlyWhatItTranslated)
{
    struct Case {
        const char* name;
        EarlierTranslation earlier;
        bool failsSecondBatch;
        QStringList ends;  // the first and the last segment's translation afterwards
        std::optional<QString> label;
    };
    // With 60 segments the first lies in the first batch and the last in the second, so these two
    // show what became of each batch. In the French case the first batch is answered, yet
    // "fr:earlier" must remain; in the German case the languages agree, so new and earlier
    // translations may stand side by side.
    const Case cases[] = {
        {"nothing translated before", {}, true, {"de:Line 1", "(none)"}, "de"},
        {"French before", {"fr:earlier", "fr"}, true, {"fr:earlier", "fr:earlier"}, "fr"},
        {"German before", {"de:earlier", "de"}, true, {"de:Line 1", "de:earlier"}, "de"},
        {"French before, run to the end", {"fr:earlier", "fr"}, false, {"de:Line 1", "de:Line 60"}, "de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranscribeJob* job = numberedJob(60);
        c.earlier.giveTo(*job);
        // save() returns an error if there is one, so false means success. The earlier
        // translations must be in the store before the run, or the query below could not tell that
        // they were kept.
        ASSERT_FALSE(context->save());
        const qsizetype firstRequest = server.requests().size() + 1;
        server.setHandler([&](const FakeHttpServer::Request& request) -> FakeHttpServer::Response {
            // Only requests after the first of this run are refused.
            if (server.requests().size() > firstRequest && c.failsSecondBatch)
                return {456, R"({"message":"Quota exceeded"})"};
            return translateAll(request);
        });
        auto vm = translatorFor(job);
        drive(vm->translate());
        EXPECT_EQ(vm->errorMessage().isEmpty(), !c.failsSecondBatch) << vm->errorMessage().toStdString();

        EXPECT_EQ((QStringList{translations(job).first(), translations(job).last()}), c.ends);
        EXPECT_EQ(job->translatedLanguage(), c.label);
        // The store file holds the same: the job's label and its first and last segment's translation.
        const QString stored = queryStore(
            storePath(), QString("SELECT j.translatedLanguage || '|' || coalesce(min(s.translatedText), '(none)') || '|' "
                                 "|| coalesce((SELECT translatedText FROM TranscribeSegment WHERE job = j.pk "
                                 "ORDER BY position DESC LIMIT 1), '(none)') FROM TranscribeJob j "
                                 "JOIN TranscribeSegment s ON s.job = j.pk AND s.position = 0 WHERE j.id = '%1'")
                             .arg(job->id()));
        EXPECT_EQ(stored, c.label.value_or("") + "|" + c.ends.join('|'));
        server.setHandler(translateAll);
    }
}

TEST_F(Translation, ShortOrUnreadableRepliesFailTheRequest)
{
    TranscribeJob* job = numberedJob(3);
    // An earlier translation on the third segment, the one the short reply leaves out, shows that
    // a failed request does not clear what was there.
    job->orderedSegments()[2]->setTranslatedText(QStringLiteral("kept"));
    auto vm = translatorFor(job);
    server.setHandler([](const FakeHttpServer::Request&) -> FakeHttpServer::Response {
        return {200, R"({"translations":[{"detected_source_language":"EN","text":"eins"},)"
                     R"({"detected_source_language":"EN","text":"zwei"}]})"};
    });
    drive(vm->translate());
    EXPECT_EQ(translations(job), (QStringList{"(none)", "(none)", "kept"})) << "nothing of a short reply is applied";
    EXPECT_FALSE(job->showTranslate());
    EXPECT_EQ(vm->errorMessage(), "Translation failed: The DeepL reply could not be read: it holds 2 translations for 3 texts.");

    // Valid JSON, but its single entry has no detected language and three texts were sent. Only
    // the common start of the message is compared.
    server.setHandler([](const FakeHttpServer::Request&) -> FakeHttpServer::Response {
        return {200, R"({"translations":[{"text":"no language"}]})"};
    });
    drive(vm->translate());
    EXPECT_TRUE(vm->errorMessage().startsWith("Translation failed: The DeepL reply could not be read"))
        << vm->errorMessage().toStdString();
}

TEST_F(Translation, NothingHappensWithoutATargetOrSegments)
{
    TranscribeJob* noTarget = numberedJob(3);
    noTarget->setTranslateLanguge(std::nullopt);
    TranscribeJob* noSegments = makeJob("Empty", {});
    noSegments->setLanguage(QStringLiteral("en"));
    noSegments->setTranslateLanguge(QStringLiteral("de"));
    for (TranscribeJob* job : {noTarget, noSegments}) {
        auto vm = translatorFor(job);
        // The future is finished as soon as translate() returns, so there is no need for drive().
        const QFuture<void> run = vm->translate();
        EXPECT_TRUE(run.isFinished());
        EXPECT_FALSE(vm->isTranslating());
        EXPECT_FALSE(job->showTranslate());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Translation, CancellingTheTaskAbortsTheRequestInFlight)
{
    TranscribeJob* job = numberedJob(3);
    auto vm = translatorFor(job);
    // The server holds back its answer, which keeps the request open until the test cancels it.
    server.setHoldRequests(true);
    QFuture<void> run = vm->translate();
    vm->setTranslationTask(run);
    QEventLoop loop;
    QObject::connect(&server, &FakeHttpServer::requestReceived, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // Waits until the request has arrived, for 10 s at most; cancelling sooner would not test a
    // request in flight.
    loop.exec();
    ASSERT_EQ(server.requests().size(), 1);

    // Copies of a QFuture share one state, so cancelling the view model's copy cancels the run
    // that drive() waits for.
    vm->translationTask()->cancel();
    drive(run);
    EXPECT_EQ(vm->errorMessage(), "Translation failed: Operation canceled");
    EXPECT_FALSE(vm->isTranslating());
    EXPECT_EQ(translations(job).first(), "(none)");
}

} // namespace
