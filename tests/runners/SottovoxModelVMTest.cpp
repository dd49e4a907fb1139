// The catalogue over real HTTP on 127.0.0.1, a real store file and the real converter.
#include "EngineCatalogueFixture.h"
#include "StdoutCapture.h"
#include "TinyWhisperModel.h"

#include "engines/runners/SottovoxModelVM.h"
#include "engines/whispercpp/WhisperCppChecksums.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "model/SottovoxModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Adds the tiny model and a recording download helper to the shared catalogue fixture. Tests first
// set up the store and the server's replies, then call createCatalogue() and look rows up by id.
class SottovoxModelVMTest : public EngineCatalogueFixture<SottovoxModelVM> {
protected:
    // The server gives the tiny model in place of whisper.cpp's files, so its checksum is listed for them.
    SottovoxModelVMTest() : EngineCatalogueFixture(WhisperCppDownloadSource::baseUrlVariable)
    {
        // Each listed name gets the SHA-1 of the same tiny bytes, so any of these files can be
        // served with them and still pass the checksum comparison.
        for (const QString& name : WhisperCppChecksums::models())
            WhisperCppChecksums::override(name, QCryptographicHash::hash(tinyModel(), QCryptographicHash::Sha1).toHex());
    }
    ~SottovoxModelVMTest() override
    {
        // The overrides are set through static calls and outlast the fixture object, so they are
        // taken back here; otherwise later tests in the same program would compare against the
        // tiny model's checksum.
        for (const QString& name : WhisperCppChecksums::models())
            WhisperCppChecksums::override(name, std::nullopt);
    }

    // Runs a row's download to its end and returns every progress value the row took.
    QList<double> download(SottovoxModel* row)
    {
        QList<double> progress;
        QObject::connect(row, &SottovoxModel::changed, catalogue.get(), [row, &progress] {
            // The signal can also come without a new progress value, so an empty value or a repeat
            // of the last one is not recorded.
            if (row->progress() && (progress.isEmpty() || progress.last() != *row->progress()))
                progress.append(*row->progress());
        });
        catalogue->downloadModel(row);
        // The download needs the event loop to run. A failed download ends the wait as well, so
        // callers check the outcome themselves.
        EXPECT_TRUE(processEventsUntil([row] { return !row->isDownloading(); }));
        // The lambda holds a reference to the local list, so it must be disconnected before this
        // function returns.
        QObject::disconnect(row, &SottovoxModel::changed, catalogue.get(), nullptr);
        return progress;
    }

    static QByteArray tinyModel()
    {
        // The model is written and read back once, then shared by all tests. The temporary folder
        // is gone when the lambda returns, and only the bytes in memory remain.
        static const QByteArray bytes = [] {
            QTemporaryDir folder;
            const QString path = folder.filePath("tiny.ggml");
            EXPECT_TRUE(!TinyWhisperModel::write(path));
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        return bytes;
    }

    QString modelRoot() const { return home.dataHome() + "/Quillmark/data/sottovox-models"; }
    QStringList rootEntries() const
    {
        // Hidden entries are included so that a leftover temporary file or folder with a dotted
        // name would show up too. Sorting by name gives a fixed order to compare with.
        return QDir(modelRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

} // namespace

TEST_F(SottovoxModelVMTest, AFirstStartListsTheCatalogueNotDownloaded)
{
    createCatalogue();
    const QList<SottovoxModel*> rows = catalogue->models();
    ASSERT_EQ(rows.size(), 18);
    EXPECT_EQ(rows.first()->id(), "tiny");
    EXPECT_EQ(rows.last()->id(), "large_v3_turbo_korean");
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->id().toStdString());
        EXPECT_FALSE(rows[i]->isDownloaded());
        EXPECT_EQ(rows[i]->modelType(), ModelType::whisper);
        EXPECT_EQ(rows[i]->recommended(), rows[i]->id() == "large_v3");
        // The order of the catalogue matters here: rows 0 to 11 are not distilled, rows 12 to 17
        // are.
        EXPECT_EQ(rows[i]->distilled(), i >= 12);
    }
    QStringList unavailable;
    // Collected in catalogue order, so the comparison below checks the order as well as the ids.
    for (const SottovoxModel* row : rows)
        if (row->unavailableReason())
            unavailable << row->id();
    EXPECT_EQ(unavailable, (QStringList{"large_v2_turbo", "distilled_large_v3_turbo", "large_v3_german",
                                        "large_v3_turbo_german", "large_v3_chinese", "large_v3_turbo_korean"}))
        << unavailable.join(",").toStdString();
    EXPECT_TRUE(listed("large_v3_german")->unavailableReason()->startsWith("no public whisper.cpp model file exists"));
    // The name ends in ".en" although the row is multilingual, and its download goes to the folder
    // "openai_whisper-medium", so file name and folder can differ.
    EXPECT_EQ(listed("medium")->filename(), "openai_whisper-medium.en") << "stored names stay as they are";
}

TEST_F(SottovoxModelVMTest, AStoredRowWithAnotherFileNameNeedsAnUpgrade)
{
    auto* stored = new SottovoxModel("small", "Small", "483 MB", std::nullopt, "openai_whisper-small-old", true,
                                     QDateTime::currentDateTime());
    // The row is saved before the catalogue is created, so that the catalogue meets it in the
    // store at its start.
    context->insert(stored);
    ASSERT_FALSE(context->save());
    // The capture must begin before createCatalogue(), because the upgrade message is printed
    // during that call.
    StdoutCapture out;
    createCatalogue();
    EXPECT_TRUE(listed("small")->isDownloaded());
    EXPECT_TRUE(listed("small")->needsUpgrade());
    // The stored row was made without this text, so the description has to come from the
    // catalogue's own list.
    EXPECT_EQ(listed("small")->desc(), "Multilingual model. Fast with good accuracy.");
    // No row is stored for "base", and a model that was never downloaded has nothing to upgrade.
    EXPECT_FALSE(listed("base")->needsUpgrade());
    EXPECT_TRUE(out.text().contains(
        "Model Small needs upgrade: DB filename 'openai_whisper-small-old' vs current 'openai_whisper-small'"));
}

TEST_F(SottovoxModelVMTest, ADownloadFetchesTheGgmlFileConvertsItAndStoresTheRow)
{
    struct Case {
        QString id;
        QString hubPath;
        QString folder;
    };
    // The multilingual medium row gets the multilingual file in its own folder, not the English-only one.
    const QList<Case> cases{
        {"tiny", "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin", "openai_whisper-tiny"},
        {"medium", "/ggerganov/whisper.cpp/resolve/main/ggml-medium.bin", "openai_whisper-medium"},
    };
    createCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The reply has to be in place before the download starts, as the request goes out to this
        // server.
        server.serve(c.hubPath, {200, tinyModel(), "application/octet-stream", {}});
        SottovoxModel* row = listed(c.id);
        const QList<double> progress = download(row);

        ASSERT_TRUE(row->isDownloaded());
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.first(), 0.0);
        EXPECT_EQ(progress.last(), 1.0);
        // Together with the checks above, this demands a run from 0.0 to 1.0 in rising steps.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "progress never goes back";
        // The row clears its progress at the end, which is why download() gathers the values while
        // they change.
        EXPECT_FALSE(row->progress().has_value());
        const QString folder = modelRoot() + "/" + c.folder;
        EXPECT_EQ(row->modelFolderName(), folder);
        // These files exist only after conversion, so finding them shows that the downloaded ggml
        // file was turned into the model folder and not just saved there.
        for (const char* file : {"MelSpectrogram.mlmodelc/coremldata.bin", "AudioEncoder.mlmodelc/coremldata.bin",
                                 "TextDecoder.mlmodelc/coremldata.bin", "tokenizer.json"})
            EXPECT_TRUE(QFileInfo::exists(folder + "/" + file)) << file;
        // Looks at the stored row as well as the listed one, so a download that only changed the
        // row on screen would fail.
        SottovoxModel* stored = storedRow(c.id);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->isDownloaded());
        EXPECT_EQ(stored->modelFolderName(), folder);
        EXPECT_EQ(stored->filename(), listed(c.id)->filename());
    }
    // Both cases share one root, so exactly their two folders may remain, and any temporary
    // download or conversion entry would break the match.
    EXPECT_EQ(rootEntries(), (QStringList{"openai_whisper-medium", "openai_whisper-tiny"})) << "nothing half-done is left";
}

TEST_F(SottovoxModelVMTest, FailedDownloadsLeaveNothingAndSayWhy)
{
    struct Case {
        QString id;
        // Empty when the model has no public file and no request is expected at all.
        std::optional<ModelFileServer::Response> response;
        QString message;
    };
    // The four cases fail at different points: before any request, on an HTTP error, on a web page
    // sent with status 200, and on a file that starts with "lmgg" but has only filler after it.
    const QList<Case> cases{
        {"large_v3_german", std::nullopt,
         "Download failed for model Large V3 German: no public whisper.cpp model file exists for this model"},
        {"base", ModelFileServer::Response{404, "Entry not found", "text/plain", {}}, "Download failed for model Base: "},
        {"small", ModelFileServer::Response{200, "<!DOCTYPE html><html>sign in</html>", "text/html", {}},
         "Download failed for model Small: "},
        {"tiny_en", ModelFileServer::Response{200, QByteArray("lmgg") + QByteArray(4000, 'x'), "application/octet-stream", {}},
         "Download failed for model Tiny EN: ggml-tiny.en.bin is not a whole whisper.cpp model"},
    };
    const QHash<QString, QString> paths{{"base", "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin"},
                                        {"small", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin"},
                                        {"tiny_en", "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin"}};
    createCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        if (c.response)
            server.serve(paths.value(c.id), *c.response);
        // The server counts over the whole test, so each case compares with the count from just
        // before its own download.
        const int requests = server.requestCount();
        StdoutCapture out;
        SottovoxModel* row = listed(c.id);
        QStringList failures;
        QObject::connect(catalogue.get(), &EngineModelCatalogue::downloadFailed, catalogue.get(),
                         [&](const QString& name, const QString& message) { failures << name + ": " + message; });
        download(row);
        // The lambda refers to this round's local list. Left connected, it would be called in the
        // next round with a list that no longer exists.
        QObject::disconnect(catalogue.get(), &EngineModelCatalogue::downloadFailed, catalogue.get(), nullptr);
        EXPECT_TRUE(out.text().contains(c.message)) << out.text().toStdString();
        // One failure must be reported exactly once, and ASSERT protects the first() call below.
        ASSERT_EQ(failures.size(), 1);
        ASSERT_TRUE(row->downloadError().has_value());
        // The signal carries the row's name and the same text that the row keeps as its error. The
        // printed message is worded differently, as it includes the model's name.
        EXPECT_EQ(failures.first(), row->name() + ": " + *row->downloadError());
        EXPECT_TRUE(row->downloadError()->startsWith("Download failed: ")) << row->downloadError()->toStdString();
        // The prefix alone is not enough; a reason has to follow it.
        EXPECT_GT(row->downloadError()->size(), QString("Download failed: ").size());
        EXPECT_FALSE(row->isDownloading());
        EXPECT_FALSE(row->isDownloaded());
        EXPECT_FALSE(row->progress().has_value());
        // One request for a served case and none for the model without a file, so a failed
        // download is not tried again.
        EXPECT_EQ(server.requestCount(), requests + (c.response ? 1 : 0));
        // Every case in the loop fails, so the root must still be empty after each of them.
        EXPECT_TRUE(rootEntries().isEmpty()) << rootEntries().join(", ").toStdString();
        EXPECT_EQ(storedRow(c.id), nullptr);
    }
}

TEST_F(SottovoxModelVMTest, DeletingRemovesOnlyFoldersInsideTheModelRoot)
{
    server.serve("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin", {200, tinyModel(), "application/octet-stream", {}});
    createCatalogue();
    SottovoxModel* row = listed("tiny");
    download(row);
    ASSERT_TRUE(row->isDownloaded());
    // Kept in a local copy, since the path is still needed after the row's files are deleted.
    const QString folder = *row->modelFolderName();

    catalogue->deleteModelFiles(row);
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The row is looked up again by id, so the check does not depend on the pointer from before
    // the deletion.
    EXPECT_FALSE(listed("tiny")->isDownloaded());
    EXPECT_EQ(storedRow("tiny"), nullptr);

    // A stored folder outside the model root is never removed, and the row stays as it was.
    QTemporaryDir outside;
    // An empty file is enough, as only its existence is checked after the refused deletion.
    QFile keep(outside.filePath("keep.bin"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    auto* stray = new SottovoxModel("base", "Base", "147 MB", std::nullopt, "openai_whisper-base", true,
                                    QDateTime::currentDateTime());
    // The row claims to be downloaded but points to a folder that is not below modelRoot().
    stray->setModelFolderName(outside.path());
    context->insert(stray);
    ASSERT_FALSE(context->save());
    // The catalogue already exists at this point, so it has to read the store again before
    // listed("base") shows the new row.
    catalogue->fetchModels();
    StdoutCapture out;
    catalogue->deleteModelFiles(listed("base"));
    EXPECT_TRUE(QFileInfo::exists(keep.fileName()));
    EXPECT_TRUE(out.text().contains("Failed to remove model file: "));
    // A refused deletion must leave the listed row and the stored row in place, so that the two
    // still agree.
    EXPECT_TRUE(listed("base")->isDownloaded());
    EXPECT_NE(storedRow("base"), nullptr);
}
