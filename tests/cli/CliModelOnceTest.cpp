// A run of several files on the runtime's engines loads each model once, whether the files go one after another
// or side by side, and writes the transcripts each file gets alone; counted in the run's own log.
#include "CliFixture.h"
#include "TinyParakeetModel.h"
#include "TinyWhisperModel.h"

#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSetting.h"

#include "mlrt/whisper/WhisperConverter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

QString logPath()
{
    const Result<QString> folder = FileUtils::appSupportSubdirectory("log");
    return folder ? QDir(folder.value()).filePath("cli.log") : QString();
}

QString cliLog()
{
    QFile log(logPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

struct EngineCase {
    QString engine;
    QString model;
    // Empty: the model's default.
    QString language;
    // The line the engine's package logs once for every load of its model set.
    QString loadLine;
};

class CliModelOnceTest : public CliFixture {
protected:
    // A generated Whisper model converted into a Sottovox folder, stored as the downloaded row "tiny".
    void installTinySottovoxModel()
    {
        const QString root = home.dataHome() + "/sottovox-tiny";
        ASSERT_TRUE(QDir().mkpath(root));
        const Status written = TinyWhisperModel::write(root + "/tiny.ggml");
        ASSERT_FALSE(written) << written->description;
        const QString folder = root + "/openai_whisper-tiny";
        const mlrt::Status converted = mlrt::WhisperConverter::convert((root + "/tiny.ggml").toStdString(), folder.toStdString(), 2);
        ASSERT_TRUE(converted) << converted.error().message;
        auto* row = new SottovoxModel("tiny", "Tiny", "76 MB", std::nullopt, "openai_whisper-tiny", true,
                                      QDateTime::currentDateTime(), ModelType::whisper);
        row->setModelFolderName(folder);
        insertRow(row);
        // Fed its whole prompt, the generated model says its phrase greedily, where a prefilled cache leaves it
        // falling back to sampling at random.
        auto* settings = new SystemSetting;
        settings->setCachePrefill(false);
        insertRow(settings);
    }

    // A generated Parakeet v3 set where a finished download leaves it, stored as the downloaded row.
    void installTinyParakeetModel()
    {
        const QString folder = TinyParakeetModel::install();
        ASSERT_FALSE(folder.isEmpty());
        auto* row = new SottovoxModel("Marlowave_v3", "Parakeet V3", "494 MB", std::nullopt, "Marlowave_v3", true,
                                      QDateTime::currentDateTime(), ModelType::marlowave);
        row->setModelFolderName(folder);
        insertRow(row);
    }

    void insertRow(PersistentRecord* row)
    {
        const std::unique_ptr<ModelContext> store = openStore();
        ASSERT_TRUE(store);
        store->insert(row);
        ASSERT_FALSE(store->save());
    }

    // Transcribes into out, flat, with a fresh log; returns how many model loads the log holds.
    qsizetype loadsOfRun(const EngineCase& tried, const QStringList& inputs, int threads, const QString& out)
    {
        QFile::remove(logPath());
        QStringList arguments{"transcribe", "--engine", tried.engine, "--model", tried.model, "--threads",
                              QString::number(threads), "--format", "txt", "--flat", "--out", out};
        if (!tried.language.isEmpty())
            arguments << "--language" << tried.language;
        const Run run = cli(arguments + inputs);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return cliLog().count(tried.loadLine);
    }
};

} // namespace

TEST_F(CliModelOnceTest, ARunLoadsEachModelOnceAndEveryFileHearsWhatItHearsAlone)
{
    ASSERT_NO_FATAL_FAILURE(installTinySottovoxModel());
    ASSERT_NO_FATAL_FAILURE(installTinyParakeetModel());
    const QString media = folder("media");
    const QStringList files = speechFiles(media, 4);
    const EngineCase cases[] = {
        {"sottovox", "tiny", "en", "Loaded models for whisper size"},
        {"parakeet", "Marlowave_v3", {}, "Successfully loaded all ASR models"},
    };
    for (const EngineCase& tried : cases) {
        SCOPED_TRACE(tried.engine.toStdString());
        const QString alone = folder(tried.engine + "/alone");
        for (const QString& file : files)
            EXPECT_EQ(loadsOfRun(tried, {file}, 1, alone), 1);
        const QMap<QString, QByteArray> expected = contents(alone);
        ASSERT_EQ(expected.size(), files.size());

        // One thread: the files one after another on one lane. Four: four lanes at once, a thread each.
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            const QString out = folder(tried.engine + "/threads" + QString::number(threads));
            EXPECT_EQ(loadsOfRun(tried, {media}, threads, out), 1);
            EXPECT_EQ(contents(out), expected);
        }
    }
}
