#include "SidePanelFixture.h"

#include "EarlierTranslation.h"

#include "HangCeiling.h"

#include "model/TranscribeSegment.h"
#include "platform/ApertiumTranslator.h"
#include "processing/TranslationVM.h"
#include "processing/OnDeviceTranslationRun.h"
#include "ui/jobpage/TranscriptCopy.h"
#include "ui/sidepanel/TranslateTabVM.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Passes everything to the real translator and remembers every text its sessions were asked for.
class RecordingTranslator : public OnDeviceTranslator {
public:
    explicit RecordingTranslator(std::shared_ptr<OnDeviceTranslator> inner) : m_inner(std::move(inner)) {}

    std::optional<QString> language(const QString& code) const override { return m_inner->language(code); }
    void status(const QString& source, const QString& target, std::function<void(PairStatus)> done) override
    {
        m_inner->status(source, target, std::move(done));
    }
    void requestSession(const TranslationConfiguration& configuration,
                        std::function<void(std::shared_ptr<TranslationSession>)> ready) override
    {
        m_inner->requestSession(configuration, [this, ready](std::shared_ptr<TranslationSession> session) {
            ready(std::make_shared<Session>(std::move(session), requests));
        });
    }

    QStringList requests;

private:
    struct Session : TranslationSession {
        Session(std::shared_ptr<TranslationSession> wrapped, QStringList& asked) : inner(std::move(wrapped)), requests(asked) {}
        void translate(const QString& text, std::function<void(Result<QString>)> done) override
        {
            requests.append(text);
            inner->translate(text, std::move(done));
        }
        std::shared_ptr<TranslationSession> inner;
        QStringList& requests;
    };
    std::shared_ptr<OnDeviceTranslator> m_inner;
};

} // namespace

class ApertiumRun : public SidePanelFixture {
protected:
    ApertiumRun()
    {
        job->setTranslateEngine(TranslateEngine::apple);
        job->setTranslateLanguge("es");
        QObject::connect(&translation, &TranslationVM::progressChanged, [this] { progress.append(translation.progress()); });
    }

    // A stand-in for a tool that logs each start to calls.log, then runs the real tool; the apertium one
    // fails for a text holding "Thanks".
    QString wrapper(const QString& name, const QString& real)
    {
        const QString path = onboarding.home.path() + "/" + name;
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        const QByteArray run = name == "apertium"
            ? "input=$(cat)\ncase \"$input\" in *Thanks*) echo 'no rule for this' >&2; exit 3;; esac\n"
              "printf '%s' \"$input\" | exec '" + real.toUtf8() + "' \"$@\"\n"
            : "exec '" + real.toUtf8() + "' \"$@\"\n";
        script.write("#!/bin/sh\necho " + name.toUtf8() + " >> '" + onboarding.home.path().toUtf8() + "/calls.log'\n" + run);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QStringList calls() const
    {
        QFile log(onboarding.home.path() + "/calls.log");
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }
    std::shared_ptr<RecordingTranslator> translator(ApertiumTranslator::Tools tools = ApertiumTranslator::Tools())
    {
        return std::make_shared<RecordingTranslator>(std::make_shared<ApertiumTranslator>(tools));
    }
    void run(OnDeviceTranslationRun& onDevice)
    {
        translation.setTranslationTask(std::nullopt);
        onDevice.start();
        ASSERT_TRUE(waitUntil([this] { return translation.translationTask() && translation.translationTask()->isFinished(); }));
    }

    TranslationVM& translation = *services().translationVM;
    QList<double> progress;
    QStringList notices;
};

TEST_F(ApertiumRun, FourSegmentsAreTranslatedOneByOneByTheRealTool)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("apertium").isEmpty()) << "scripts/setup installs apertium";
    auto recorder = translator();
    OnDeviceTranslationRun onDevice(services().translationTarget(), recorder, [this](const QString& text) { notices.append(text); });
    run(onDevice);
    EXPECT_EQ(progress, (QList<double>{0.25, 0.5, 0.75, 1.0, 0}));
    EXPECT_EQ(recorder->requests.size(), 4);
    EXPECT_EQ(segments().first()->translatedText(), QString::fromUtf8("Buenos días Todo el mundo."));
    for (const TranscribeSegment* segment : segments())
        EXPECT_FALSE(segment->translatedText().value_or("").isEmpty());
    EXPECT_TRUE(job->showTranslate());
    EXPECT_FALSE(translation.isTranslating());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(saves, 1) << "the run saves once, at its end (the tab saves the switch)";
}

TEST_F(ApertiumRun, AFailingSegmentIsMarkedAndTheRunGoesOn)
{
    ApertiumTranslator::Tools tools;
    tools.apertium = wrapper("apertium", QStandardPaths::findExecutable("apertium"));
    OnDeviceTranslationRun onDevice(services().translationTarget(), translator(tools), {});
    testing::internal::CaptureStdout();
    run(onDevice);
    const std::string printed = testing::internal::GetCapturedStdout();
    const QList<TranscribeSegment*> ordered = segments();
    EXPECT_EQ(ordered[1]->translatedText(), "[Translation failed]");
    EXPECT_EQ(ordered[2]->translatedText(), QString::fromUtf8("Dejado nos empezar."));
    EXPECT_NE(printed.find("Translation error for segment 1: no rule for this\n"), std::string::npos) << printed;
    EXPECT_EQ(calls().size(), 4);
}

TEST_F(ApertiumRun, CancelWhileTheSecondRequestRunsKeepsTheRestAsItWas)
{
    for (TranscribeSegment* segment : segments())
        segment->setTranslatedText("earlier");
    OnDeviceTranslationRun onDevice(services().translationTarget(), translator(), {});
    QObject::connect(&translation, &TranslationVM::progressChanged, &translation, [this] {
        if (translation.progress() == 0.25)
            QTimer::singleShot(0, [this] { translation.translationTask()->cancel(); });
    });
    saves = 0;
    run(onDevice);
    const QList<TranscribeSegment*> ordered = segments();
    EXPECT_NE(ordered[0]->translatedText(), "earlier");
    EXPECT_NE(ordered[1]->translatedText(), "earlier") << "the request under way completes";
    EXPECT_EQ(ordered[2]->translatedText(), "earlier");
    EXPECT_EQ(ordered[3]->translatedText(), "earlier");
    EXPECT_FALSE(translation.isTranslating());
    EXPECT_EQ(translation.progress(), 0);
    EXPECT_EQ(saves, 1);
}

// A run stopped part-way never labels translations it did not make: where the segments hold translations
// of another language, they and their label stay as they were; otherwise what it made is kept under its
// label. A run that reaches every segment labels them all.
TEST_F(ApertiumRun, ARunStoppedPartWayLabelsOnlyWhatItTranslated)
{
    struct Case {
        const char* name;
        EarlierTranslation earlier;
        bool cancelled;
        QStringList expected;  // "new", "earlier" or "none" for each segment
        std::optional<QString> label;
    };
    const QStringList allNew{"new", "new", "new", "new"};
    const Case cases[] = {
        {"nothing translated before", {}, true, {"new", "new", "none", "none"}, "es"},
        {"French before", {"Bonjour", "fr"}, true, {"earlier", "earlier", "earlier", "earlier"}, "fr"},
        {"Spanish before", {"Hola", "es"}, true, {"new", "new", "earlier", "earlier"}, "es"},
        {"French before, run to the end", {"Bonjour", "fr"}, false, allNew, "es"},
    };
    bool cancelling = false;
    QObject::connect(&translation, &TranslationVM::progressChanged, &translation, [&] {
        if (cancelling && translation.progress() == 0.25)
            QTimer::singleShot(0, [this] { translation.translationTask()->cancel(); });
    });
    OnDeviceTranslationRun onDevice(services().translationTarget(), translator(), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.earlier.giveTo(*job);
        cancelling = c.cancelled;
        run(onDevice);
        QStringList kinds;
        for (const TranscribeSegment* segment : segments()) {
            const std::optional<QString> text = segment->translatedText();
            kinds.append(!text ? "none" : text == c.earlier.text ? "earlier" : "new");
        }
        EXPECT_EQ(kinds, c.expected);
        EXPECT_EQ(job->translatedLanguage(), c.label);
        EXPECT_EQ(job->translationShown(), c.label == "es");
    }
}

TEST_F(ApertiumRun, AnUninstalledPairIsAskedAboutOnceAndGetsOneProbePerPress)
{
    job->setTranslateLanguge("fr");
    ApertiumTranslator::Tools tools;
    tools.packageQuery = wrapper("dpkg-query", QStandardPaths::findExecutable("dpkg-query"));
    auto recorder = translator(tools);
    OnDeviceTranslationRun onDevice(services().translationTarget(), recorder, [this](const QString& text) { notices.append(text); });
    run(onDevice);
    run(onDevice);
    EXPECT_EQ(recorder->requests, (QStringList{"This is a test ", "This is a test "}));
    EXPECT_EQ(calls(), QStringList{"dpkg-query"}) << "the package database is asked once per pair";
    for (const TranscribeSegment* segment : segments())
        EXPECT_EQ(segment->translatedText(), std::nullopt);
    EXPECT_FALSE(translation.isTranslating());
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.first(), notices.last());
    EXPECT_EQ(onDevice.translationTrigger(), 2);
}

// The message names the package the system's package lists offer for the pair, or says that none does.
TEST_F(ApertiumRun, AnUninstalledPairNamesItsPackageOrSaysThereIsNone)
{
    struct Case {
        QString source;
        QString target;
        QString notice;
    };
    const Case cases[] = {
        {"en", "fr", "English to French cannot be translated on this device: no package of this system provides the "
                     "pair. DeepL can translate it."},
        {"es", "pt-BR", "Spanish to Portuguese (Brazil) is not installed for on-device translation. Install the "
                        "package apertium-es-pt (sudo apt install apertium-es-pt) and translate again."},
    };
    for (const Case& c : cases) {
        job->setLanguage(c.source);
        job->setTranslateLanguge(c.target);
        notices.clear();
        OnDeviceTranslationRun onDevice(services().translationTarget(), translator(), [this](const QString& text) { notices.append(text); });
        run(onDevice);
        EXPECT_EQ(notices, QStringList{c.notice}) << c.target.toStdString();
    }
}

// The tool leaves the spaces of a word it drops ("Today we talk" gives "Hoy  hablamos"); the stored
// translation holds its words with one space between them, and a line break the user typed stays.
TEST_F(ApertiumRun, AStoredTranslationHasTheToolsWordsWithSingleSpaces)
{
    const QString sentence = "Today we talk about the weather.\nWe think that it is good.";
    segments().first()->setText(sentence);
    OnDeviceTranslationRun onDevice(services().translationTarget(), translator(), {});
    run(onDevice);
    const QString stored = segments().first()->translatedText().value_or("");

    QProcess apertium;
    apertium.start("apertium", {"-u", "eng-spa"});
    apertium.write(sentence.toUtf8());
    apertium.closeWriteChannel();
    ASSERT_TRUE(apertium.waitForFinished(hangCeilingMs));
    const QString printed = QString::fromUtf8(apertium.readAllStandardOutput());
    ASSERT_TRUE(printed.contains("  ")) << "the tool's own output: " << printed.toStdString();

    EXPECT_EQ(stored, QString::fromUtf8("Hoy hablamos sobre el tiempo.\nCreemos que que es bien."));
    EXPECT_EQ(stored.split(QRegularExpression("\\s")), printed.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts));
}

// A translation belongs to the language it was made for: under another target none is shown, and the
// one made is kept for when its language is chosen again.
TEST_F(ApertiumRun, ATranslationIsShownOnlyUnderItsOwnLanguage)
{
    OnDeviceTranslationRun onDevice(services().translationTarget(), translator(), [this](const QString& text) { notices.append(text); });
    run(onDevice);
    const std::optional<QString> spanish = segments().first()->translatedText();
    ASSERT_TRUE(spanish);
    EXPECT_EQ(job->translatedLanguage(), "es");
    EXPECT_TRUE(job->translationShown());
    EXPECT_TRUE(TranscriptCopy::text(*job, ViewMode::source).contains(*spanish));

    job->setTranslateLanguge("fr");
    run(onDevice);
    EXPECT_EQ(notices.size(), 1) << "French cannot be made here";
    EXPECT_FALSE(job->translationShown());
    EXPECT_FALSE(TranscriptCopy::text(*job, ViewMode::source).contains(*spanish));
    job->setDisplayMode(ScriptDisplayMode::text);
    EXPECT_EQ(TranscriptCopy::text(*job, ViewMode::translated).trimmed(), QString());
    EXPECT_EQ(segments().first()->translatedText(), spanish) << "the Spanish translation is kept";

    job->setTranslateLanguge("es");
    EXPECT_TRUE(job->translationShown());
    EXPECT_TRUE(TranscriptCopy::text(*job, ViewMode::translated).startsWith(*spanish));
}

TEST_F(ApertiumRun, TheTabSaysWhyThePairCannotRunUntilTheNextPress)
{
    job->setTranslateLanguge("de");
    SidePanelServices withTranslator = services();
    withTranslator.makeTranslator = [] { return std::make_shared<ApertiumTranslator>(); };
    TranslateTabVM tab(withTranslator);
    translation.setTranslationTask(std::nullopt);
    tab.translate();
    ASSERT_TRUE(waitUntil([this] { return translation.translationTask() && translation.translationTask()->isFinished(); }));
    EXPECT_TRUE(tab.errorText().startsWith("English to German cannot be translated on this device"))
        << tab.errorText().toStdString();
    EXPECT_FALSE(tab.isTranslating());

    job->setTranslateLanguge("es");
    tab.translate();
    EXPECT_EQ(tab.errorText(), QString());
    ASSERT_TRUE(waitUntil([this] { return job->translatedLanguage() == "es" && !translation.isTranslating(); }));
    EXPECT_EQ(tab.errorText(), QString());
}
