// Every record type written with a value in every field (none at its default), read back from disk.
#include "StoreFixture.h"

#include "model/AIPrompt.h"
#include "model/AIServiceInstance.h"
#include "model/DefaultSpeaker.h"
#include "model/SegmentSpeaker.h"
#include "model/SottovoxModel.h"
#include "model/SqliteDatabase.h"
#include "model/SystemSetting.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <QFile>

namespace {

const QDateTime kCreated = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
const QDateTime kUpdated = QDateTime::fromMSecsSinceEpoch(1'700'000'500'456);

template <typename T>
T* only(ModelContext& context)
{
    Result<QList<T*>> all = context.fetchAll<T>();
    EXPECT_TRUE(all.ok());
    EXPECT_EQ(all.value().size(), 1);
    return all.value().value(0);
}

void fillJob(TranscribeJob& job, const QString& mediaPath)
{
    job.setModel("Tiny");
    job.setLanguage("de");
    job.setProcessMode(ProcessMode::compact);
    job.setJobStatus(JobStatus::exporting);
    job.setErrorMsg("disk full");
    job.setTitle("Interview – Teil 2");
    job.setDesc("A talk");
    job.setAudioFileName("a.wav");
    job.setTranscription("full text");
    job.setDisplayMode(ScriptDisplayMode::text);
    job.setFontSize(22);
    job.setShowTimestamps(false);
    job.setTranslateEngine(TranslateEngine::deepL);
    job.setTranslateLanguge("zh-Hans");
    job.setAppName("Zoom");
    job.setAppBundleId("us.zoom");
    job.setShowTranslate(true);
    job.setShowVideoSubtitle(false);
    job.setAutoScroll(false);
    job.setDateCreated(kCreated);
    job.setDateUpdated(kUpdated);
    job.setShowSpeakers(true);
    job.setShowMilliseconds(true);
    job.setShowFavOnly(true);
    job.setNotes("line one\nline two");
    job.setDuration(3723.25);
    job.setUrl(QUrl::fromLocalFile(mediaPath));
    job.setSourceUrl("https://video.example/watch?v=1");
    job.setIsBatchVirtualJob(true);
    job.setBatchId("20260115100000");
    job.setBatchType(BatchType::folder);
    job.setBatchSourceFolderUrlStr("/media/in");
    job.setAutoDetectNewFiles(true);
    job.setAutoExport(true);
    job.setAutoExportFormat("Text,SRT");
    job.setAutoExportToSourcePath(false);
    job.setAutoExportFolderUrlStr("/media/out");
}

void expectFilledJob(const TranscribeJob& job, const QString& mediaPath)
{
    EXPECT_EQ(job.type(), JobType::app_recording);
    EXPECT_EQ(job.model(), "Tiny");
    EXPECT_EQ(job.language(), "de");
    EXPECT_EQ(job.processMode(), ProcessMode::compact);
    EXPECT_EQ(job.jobStatus(), JobStatus::exporting);
    EXPECT_EQ(job.errorMsg(), "disk full");
    EXPECT_EQ(job.title(), "Interview – Teil 2");
    EXPECT_EQ(job.desc(), "A talk");
    EXPECT_EQ(job.urlStr(), mediaPath);
    EXPECT_EQ(job.audioFileName(), "a.wav");
    EXPECT_EQ(job.transcription(), "full text");
    EXPECT_EQ(job.displayMode(), ScriptDisplayMode::text);
    EXPECT_EQ(job.fontSize(), 22);
    EXPECT_FALSE(job.showTimestamps());
    EXPECT_EQ(job.translateEngine(), TranslateEngine::deepL);
    EXPECT_EQ(job.translateLanguge(), "zh-Hans");
    EXPECT_EQ(job.appName(), "Zoom");
    EXPECT_EQ(job.appBundleId(), "us.zoom");
    EXPECT_TRUE(job.showTranslate());
    EXPECT_FALSE(job.showVideoSubtitle());
    EXPECT_FALSE(job.autoScroll());
    EXPECT_EQ(job.dateCreated(), kCreated);
    EXPECT_EQ(job.dateUpdated(), kUpdated);
    EXPECT_TRUE(job.showSpeakers());
    EXPECT_TRUE(job.showMilliseconds());
    EXPECT_TRUE(job.showFavOnly());
    EXPECT_EQ(job.notes(), "line one\nline two");
    EXPECT_EQ(job.duration(), 3723.25);
    EXPECT_EQ(job.url(), QUrl::fromLocalFile(mediaPath));
    EXPECT_EQ(job.sourceUrl(), "https://video.example/watch?v=1");
    EXPECT_EQ(job.isBatchVirtualJob(), true);
    EXPECT_EQ(job.batchId(), "20260115100000");
    EXPECT_EQ(job.batchType(), BatchType::folder);
    EXPECT_EQ(job.batchSourceFolderUrlStr(), "/media/in");
    EXPECT_EQ(job.autoDetectNewFiles(), true);
    EXPECT_EQ(job.autoExport(), true);
    EXPECT_EQ(job.autoExportFormat(), "Text,SRT");
    EXPECT_EQ(job.autoExportToSourcePath(), false);
    EXPECT_EQ(job.autoExportFolderUrlStr(), "/media/out");
}

class RecordRoundTrip : public StoreFixture {};

} // namespace

TEST_F(RecordRoundTrip, JobWithSegmentsWordsAndSpeakersReadsBackEveryField)
{
    const QString media = home.path() + "/talk.m4a";
    QFile(media).open(QIODevice::WriteOnly);
    auto context = openStore();
    auto* job = new TranscribeJob(JobType::app_recording, "t", "", media);
    fillJob(*job, media);
    context->insert(job);
    auto* speaker = new SegmentSpeaker("Anna", 3, "#1A2B3C");
    speaker->setDisplay(false);
    job->appendSpeaker(speaker);
    auto* segment = new TranscribeSegment("Hallo Welt", job, 1.125f, 2.75f, 1.625f, 7);
    segment->setSpeaker(speaker);
    segment->setText("Hallo, Welt!");
    segment->setFavorite(true);
    segment->setTranslatedText("Hello, world!");
    new TranscribeWord(segment, 1.125f, 1.5f, " Hallo,", 0.875f, 41);
    const QString ids[] = {job->id(), speaker->id(), segment->id()};
    ASSERT_FALSE(context->save());

    reopen(context);
    TranscribeJob* loaded = only<TranscribeJob>(*context);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->id(), ids[0]);
    expectFilledJob(*loaded, media);

    ASSERT_EQ(loaded->speakers().size(), 1);
    SegmentSpeaker* loadedSpeaker = loaded->speakers()[0];
    EXPECT_EQ(loadedSpeaker->id(), ids[1]);
    EXPECT_EQ(loadedSpeaker->name(), "Anna");
    EXPECT_EQ(loadedSpeaker->index(), 3);
    EXPECT_EQ(loadedSpeaker->color(), "#1A2B3C");
    EXPECT_EQ(loadedSpeaker->display(), false);
    EXPECT_EQ(loadedSpeaker->job(), loaded);

    ASSERT_EQ(loaded->segments().size(), 1);
    TranscribeSegment* loadedSegment = loaded->segments()[0];
    EXPECT_EQ(loadedSegment->id(), ids[2]);
    EXPECT_EQ(loadedSegment->job(), loaded);
    EXPECT_EQ(loadedSegment->speaker(), loadedSpeaker);
    EXPECT_EQ(loadedSegment->position(), 7);
    EXPECT_EQ(loadedSegment->text(), "Hallo, Welt!");
    EXPECT_EQ(loadedSegment->originalText(), "Hallo Welt");
    EXPECT_EQ(loadedSegment->start(), 1.125f);
    EXPECT_EQ(loadedSegment->end(), 2.75f);
    EXPECT_EQ(loadedSegment->duration(), 1.625f);
    EXPECT_TRUE(loadedSegment->favorite());
    EXPECT_EQ(loadedSegment->translatedText(), "Hello, world!");

    ASSERT_EQ(loadedSegment->words().size(), 1);
    TranscribeWord* word = loadedSegment->words()[0];
    EXPECT_EQ(word->segment(), loadedSegment);
    EXPECT_EQ(word->word(), " Hallo,");
    EXPECT_EQ(word->start(), 1.125f);
    EXPECT_EQ(word->end(), 1.5f);
    EXPECT_EQ(word->probability(), 0.875f);
    EXPECT_EQ(word->position(), 41);
}

TEST_F(RecordRoundTrip, CatalogueRowPresetPromptEndpointAndSettingsReadBackEveryField)
{
    auto context = openStore();
    const QDateTime downloaded = QDateTime::fromMSecsSinceEpoch(1'650'000'000'000);
    auto* row = new SottovoxModel("large_v3_turbo", "Large v3 Turbo", "1.6 GB", "Fast and accurate",
                                  "openai_whisper-large-v3-v20240930_turbo", true, downloaded, ModelType::whisperCpp,
                                  true, true);
    row->setModelFolderName("/models/large");
    context->insert(row);
    auto* preset = new DefaultSpeaker("Host", "#00FF7F", std::nullopt);
    preset->setDateCreated(kCreated);
    context->insert(preset);
    context->insert(new AIPrompt("Bullet Points", "Please summarize the transcript into a bullet points"));
    context->insert(new AIServiceInstance("My LM Studio", AIProviderType::lmstudio, "http://127.0.0.1:1234",
                                          "qwen", "key-1", true));
    auto* settings = new SystemSetting();
    settings->setUseGPU(true);
    settings->setDefaultModelID("base");
    settings->setDefaultLanguageID(std::nullopt);
    settings->setDefaultMicID("alsa_input.usb");
    settings->setTranslateEngine(TranslateEngine::deepL);
    settings->setDeepLAPIKey("deepl-key");
    settings->setDeepLPlan(DeepLPlan::paid);
    settings->setTheme("dark");
    settings->setAudioSaveBookmark(QByteArray("/home/me/Recordings"));
    settings->setAudioEncoder(ComputeUnits::cpu);
    settings->setTextDecoder(ComputeUnits::gpu);
    settings->setPromptPrefill(false);
    settings->setCachePrefill(false);
    settings->setTemperature(0.25f);
    settings->setParakeetComputeUnits(ComputeUnits::all);
    settings->setDetectMeetings(false);
    settings->setAutoStartRecordingForMeetings(true);
    settings->setUseMicForMeetingRecording(true);
    settings->setAutoTranscribeAfterRecording(true);
    settings->setUseSystemInstalledTools(true);
    settings->setDownloadHighestResolution(true);
    settings->setUseGPUWhisperCpp(false);
    settings->setTemperatureWhisperCpp(0.5f);
    settings->setAutoStartTranscribeOnImport(false);
    settings->setUseLLMSummarization(true);
    settings->setWhisperCppDecodingStrategy(WhisperCppDecodingStrategy::beam);
    settings->setWhisperCppBeamSize(8);
    settings->setAutoExportAfterMeetingTranscribe(true);
    settings->setMeetingAutoExportFormats("Text,PDF");
    settings->setEnableNotifications(true);
    context->insert(settings);
    const QString settingsId = settings->id();
    ASSERT_FALSE(context->save());

    reopen(context);
    SottovoxModel* loadedRow = only<SottovoxModel>(*context);
    EXPECT_EQ(loadedRow->id(), "large_v3_turbo");
    EXPECT_EQ(loadedRow->name(), "Large v3 Turbo");
    EXPECT_TRUE(loadedRow->isDownloaded());
    EXPECT_EQ(loadedRow->volumn(), "1.6 GB");
    EXPECT_EQ(loadedRow->filename(), "openai_whisper-large-v3-v20240930_turbo");
    EXPECT_EQ(loadedRow->desc(), "Fast and accurate");
    EXPECT_EQ(loadedRow->downloadedAt(), downloaded);
    EXPECT_EQ(loadedRow->modelFolderName(), "/models/large");

    DefaultSpeaker* loadedPreset = only<DefaultSpeaker>(*context);
    EXPECT_EQ(loadedPreset->name(), "Host");
    EXPECT_EQ(loadedPreset->color(), "#00FF7F");
    EXPECT_EQ(loadedPreset->display(), std::nullopt);
    EXPECT_EQ(loadedPreset->dateCreated(), kCreated);

    AIPrompt* prompt = only<AIPrompt>(*context);
    EXPECT_EQ(prompt->title(), "Bullet Points");
    EXPECT_EQ(prompt->content(), "Please summarize the transcript into a bullet points");

    AIServiceInstance* endpoint = only<AIServiceInstance>(*context);
    SystemSetting* loaded = only<SystemSetting>(*context);
    context->requestSecrets();
    context->finishSecretWork();
    EXPECT_EQ(endpoint->name(), "My LM Studio");
    EXPECT_EQ(endpoint->provider(), AIProviderType::lmstudio);
    EXPECT_EQ(endpoint->url(), "http://127.0.0.1:1234");
    EXPECT_EQ(endpoint->model(), "qwen");
    EXPECT_EQ(endpoint->apiKey(), "key-1");
    EXPECT_TRUE(endpoint->isDefault());

    EXPECT_EQ(loaded->id(), settingsId);
    EXPECT_TRUE(loaded->useGPU());
    EXPECT_EQ(loaded->defaultModelID(), "base");
    EXPECT_EQ(loaded->defaultLanguageID(), std::nullopt);
    EXPECT_EQ(loaded->defaultMicID(), "alsa_input.usb");
    EXPECT_EQ(loaded->translateEngine(), TranslateEngine::deepL);
    EXPECT_EQ(loaded->deepLAPIKey(), "deepl-key");
    EXPECT_EQ(loaded->deepLPlan(), DeepLPlan::paid);
    EXPECT_EQ(loaded->theme(), "dark");
    EXPECT_EQ(loaded->audioSaveBookmark(), QByteArray("/home/me/Recordings"));
    EXPECT_EQ(loaded->audioEncoder(), ComputeUnits::cpu);
    EXPECT_EQ(loaded->textDecoder(), ComputeUnits::gpu);
    EXPECT_FALSE(loaded->promptPrefill());
    EXPECT_FALSE(loaded->cachePrefill());
    EXPECT_EQ(loaded->temperature(), 0.25f);
    EXPECT_EQ(loaded->parakeetComputeUnits(), ComputeUnits::all);
    EXPECT_EQ(loaded->detectMeetings(), false);
    EXPECT_EQ(loaded->autoStartRecordingForMeetings(), true);
    EXPECT_EQ(loaded->useMicForMeetingRecording(), true);
    EXPECT_EQ(loaded->autoTranscribeAfterRecording(), true);
    EXPECT_EQ(loaded->useSystemInstalledTools(), true);
    EXPECT_EQ(loaded->downloadHighestResolution(), true);
    EXPECT_EQ(loaded->useGPUWhisperCpp(), false);
    EXPECT_EQ(loaded->temperatureWhisperCpp(), 0.5f);
    EXPECT_EQ(loaded->autoStartTranscribeOnImport(), false);
    EXPECT_EQ(loaded->useLLMSummarization(), true);
    EXPECT_EQ(loaded->whisperCppDecodingStrategy(), WhisperCppDecodingStrategy::beam);
    EXPECT_EQ(loaded->whisperCppBeamSize(), 8);
    EXPECT_EQ(loaded->autoExportAfterMeetingTranscribe(), true);
    EXPECT_EQ(loaded->meetingAutoExportFormats(), "Text,PDF");
    EXPECT_EQ(loaded->enableNotifications(), true);
}

// Optional fields keep "absent" apart from an empty or false value.
TEST_F(RecordRoundTrip, AbsentOptionalValuesStayAbsentAndEmptyOnesStayEmpty)
{
    auto context = openStore();
    auto* settings = new SystemSetting();
    settings->setDetectMeetings(std::nullopt);
    settings->setWhisperCppBeamSize(std::nullopt);
    settings->setTemperatureWhisperCpp(std::nullopt);
    settings->setParakeetComputeUnits(std::nullopt);
    context->insert(settings);
    auto* job = new TranscribeJob(JobType::audio, "t", "", "");
    job->setDuration(std::nullopt);
    job->setAutoExportToSourcePath(std::nullopt);
    context->insert(job);
    auto* speaker = new SegmentSpeaker("Speaker 1", 0, std::nullopt);
    job->appendSpeaker(speaker);
    ASSERT_FALSE(context->save());

    reopen(context);
    SystemSetting* loaded = only<SystemSetting>(*context);
    EXPECT_EQ(loaded->defaultMicID(), QString(""));
    EXPECT_EQ(loaded->deepLAPIKey(), std::nullopt);
    EXPECT_EQ(loaded->audioSaveBookmark(), std::nullopt);
    EXPECT_EQ(loaded->detectMeetings(), std::nullopt);
    EXPECT_EQ(loaded->whisperCppBeamSize(), std::nullopt);
    EXPECT_EQ(loaded->temperatureWhisperCpp(), std::nullopt);
    EXPECT_EQ(loaded->parakeetComputeUnits(), std::nullopt);
    TranscribeJob* loadedJob = only<TranscribeJob>(*context);
    EXPECT_EQ(loadedJob->duration(), std::nullopt);
    EXPECT_EQ(loadedJob->autoExportToSourcePath(), std::nullopt);
    EXPECT_EQ(loadedJob->url(), std::nullopt);
    ASSERT_EQ(loadedJob->speakers().size(), 1);
    EXPECT_EQ(loadedJob->speakers()[0]->color(), std::nullopt);
    EXPECT_EQ(loadedJob->speakers()[0]->display(), true);
}

TEST_F(RecordRoundTrip, ARowWithARawValueThatNamesNoCaseIsSkippedWithItsName)
{
    auto context = openStore();
    context->insert(new AIServiceInstance("Old", AIProviderType::openAI, "", "", ""));
    ASSERT_FALSE(context->save());
    context.reset();
    {
        auto raw = SqliteDatabase::open(storePath());
        ASSERT_TRUE(raw.ok());
        ASSERT_FALSE(raw.value()->execute("UPDATE AIServiceInstance SET provider = 'openai'"));
    }
    context = openStore();
    testing::internal::CaptureStdout();
    Result<QList<AIServiceInstance*>> endpoints = context->fetchAll<AIServiceInstance>();
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(endpoints.ok());
    EXPECT_TRUE(endpoints.value().isEmpty());
    EXPECT_TRUE(printed.endsWith(": Stored value \"openai\" of AIServiceInstance.provider names no case\n"))
        << printed.toStdString();
}
