/*
 * Sets up what a transcription run needs around it: a saved job, settings, a model row and the
 * path worked out from that row. A test makes its own runner and hands it to run(), which keeps
 * the event loop going until the completion is called. It then compares storedSegments(), read
 * through a second context, so that only what reached the file counts.
 */
#pragma once

#include "EventWait.h"
#include "FakeAudioInputs.h"
#include "FakeScheduler.h"
#include "StoreFixture.h"

#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <algorithm>

// A job in a real store file, the settings view model, a catalogue row and its model path.
class RunnerFixture : public StoreFixture {
protected:
    void SetUp() override
    {
        context = openStore();
        ASSERT_TRUE(context);
        settings = std::make_unique<SystemSettingVM>(*context, scheduler, microphones);
        job = new TranscribeJob(JobType::audio, QStringLiteral("Talk"), QString(), QStringLiteral("/media/talk.wav"));
        context->insert(job);
        // A false value means no error; the job has to be in the file before a second context can
        // find it there.
        ASSERT_FALSE(context->save());
        row = std::make_unique<SottovoxModel>(QStringLiteral("whisper_cpp_test"), QStringLiteral("Tiny Test"),
                                              QStringLiteral("8 MB"), std::nullopt, QStringLiteral("ggml-tiny-test"),
                                              true, std::nullopt, ModelType::whisperCpp);
        const std::optional<QString> path = WhisperCppTranscribeVM::whisperCppModelPath(*row);
        ASSERT_TRUE(path.has_value());
        modelPath = *path;
    }

    // Runs one transcription to its end; false when it never ended.
    bool run(WhisperCppTranscribeVM& runner, const QString& audioPath, const QString& language = QStringLiteral("auto"))
    {
        bool finished = false;
        runner.transcribe(QUrl::fromLocalFile(audioPath), row.get(), language, [&] { finished = true; });
        return processEventsUntil([&] { return finished; });
    }

    // The job's segments as a fresh context reads them from the file, by position.
    QList<TranscribeSegment*> storedSegments()
    {
        Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(storePath(), secrets);
        EXPECT_TRUE(opened.ok());
        if (!opened)
            return {};
        // Kept in a member so that this context outlives the call while the test uses the raw
        // pointers it returns; the next call replaces it.
        reader = std::move(opened.value());
        QList<TranscribeSegment*> segments = reader->fetchAll<TranscribeSegment>().value();
        // Sorted here so that no test depends on the order in which fetchAll() gives the rows.
        std::sort(segments.begin(), segments.end(),
                  [](TranscribeSegment* a, TranscribeSegment* b) { return a->position() < b->position(); });
        return segments;
    }

    static QStringList textsOf(const QList<TranscribeSegment*>& segments)
    {
        QStringList texts;
        for (TranscribeSegment* segment : segments)
            texts << segment->text();
        return texts;
    }

    static QList<qint64> wordPositions(TranscribeSegment* segment)
    {
        QList<qint64> positions;
        for (TranscribeWord* word : segment->orderedWords())
            positions << word->position();
        return positions;
    }

    // Members are destroyed in reverse order, so the settings go before the context, microphones
    // and scheduler they were built with.
    FakeScheduler scheduler;
    FakeAudioInputs microphones{{}};
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<ModelContext> reader;
    std::unique_ptr<SystemSettingVM> settings;
    TranscribeJob* job = nullptr;
    std::unique_ptr<SottovoxModel> row;
    QString modelPath;
};
