// The catalogue's rows, their merge with stored rows, and where each model comes from and goes to.
#include "CatalogueFixture.h"
#include "StdoutCapture.h"

#include "engines/whispercpp/WhisperCppChecksums.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using WhisperCppModelCatalogueTest = CatalogueFixture;

// The constructor returns with an empty list and the rows arrive through the event loop, so code
// that reads models() straight after construction sees none.
TEST_F(WhisperCppModelCatalogueTest, ListsTheBuiltInRowsOnceTheEventLoopRuns)
{
    // Built by hand here so that the list can be looked at before any event has been processed.
    catalogue = std::make_unique<WhisperCppModelVM>(*context, clock);
    EXPECT_TRUE(catalogue->models().isEmpty());
    ASSERT_TRUE(processEventsUntil([this] { return !catalogue->models().isEmpty(); }));

    struct Expected {
        const char* id;
        const char* name;
        const char* volumn;
        const char* filename;
    };
    const Expected expected[] = {
        {"whisper_cpp_large_v3", "Whisper Large V3", "3.1 GB", "ggml-large-v3"},
        {"whisper_cpp_distil_large_v3", "Distil Large V3", "1.5 GB", "ggml-distil-large-v3"},
        {"whisper_cpp_distil_large_v3_5", "Distil Large V3.5", "1.5 GB", "ggml-distil-large-v3.5"},
    };
    // The size is asserted, not just expected, because the loop below indexes rows[0] to rows[2]
    // and would run past the end of a shorter list. The order of the rows is part of what is
    // checked.
    const QList<SottovoxModel*> rows = catalogue->models();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(rows[i]->id(), expected[i].id);
        EXPECT_EQ(rows[i]->name(), expected[i].name);
        EXPECT_EQ(rows[i]->volumn(), expected[i].volumn);
        EXPECT_EQ(rows[i]->filename(), expected[i].filename);
        EXPECT_TRUE(rows[i]->desc().has_value());
        EXPECT_EQ(rows[i]->modelType(), ModelType::whisperCpp);
        EXPECT_FALSE(rows[i]->deprecated());
        EXPECT_FALSE(rows[i]->isDownloaded());
        EXPECT_FALSE(rows[i]->progress().has_value());
        EXPECT_EQ(rows[i]->modelContext(), nullptr) << "built-in rows enter the store only when downloaded";
    }
}

TEST_F(WhisperCppModelCatalogueTest, StoredRowsTakeThePlaceOfTheirBuiltInTwinsById)
{
    // A time in whole seconds keeps the equality check below independent of how the store treats
    // fractions of a second.
    const QDateTime downloadedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // Name, size and text differ from the built-in row's "Distil Large V3" and "1.5 GB", so the
    // checks below can tell which of the two was listed.
    context->insert(new SottovoxModel("whisper_cpp_distil_large_v3", "Kept Name", "1.4 GB", QString("Kept text"),
                                      "ggml-distil-large-v3", true, downloadedAt));
    // This id matches no built-in row. The list must still hold three rows afterwards, which shows
    // that a stored row is merged by id and not simply appended.
    context->insert(new SottovoxModel("tiny", "Tiny", "76 MB", std::nullopt, "openai_whisper-tiny", true, {}));
    ASSERT_FALSE(context->save().has_value());
    // Saving and reopening comes before the catalogue is created, so the merge works on rows read
    // back from the store and not on the objects made above.
    reopen(context);

    createCatalogue();

    const QList<SottovoxModel*> rows = catalogue->models();
    ASSERT_EQ(rows.size(), 3);
    // The stored row takes over the middle position of its twin, and its neighbours stay where
    // they were.
    EXPECT_EQ(rows[0]->id(), "whisper_cpp_large_v3");
    EXPECT_EQ(rows[2]->id(), "whisper_cpp_distil_large_v3_5");
    SottovoxModel* merged = rows[1];
    EXPECT_EQ(merged->id(), "whisper_cpp_distil_large_v3");
    EXPECT_EQ(merged->modelContext(), context.get()) << "the stored object itself is listed";
    EXPECT_EQ(merged->name(), "Kept Name");
    EXPECT_EQ(merged->volumn(), "1.4 GB");
    EXPECT_EQ(merged->desc(), QString("Kept text"));
    EXPECT_TRUE(merged->isDownloaded());
    EXPECT_EQ(merged->downloadedAt(), downloadedAt);
    EXPECT_EQ(merged->modelType(), ModelType::whisperCpp) << "a stored row reads back as whisper until merged";
    EXPECT_FALSE(rows[0]->isDownloaded());
}

TEST_F(WhisperCppModelCatalogueTest, EachRowHasItsHubAddressAndItsOwnFileName)
{
    // hubPath and storedAs are separate because the two names can differ: the V3.5 file is called
    // ggml-model.bin on the hub but is kept as ggml-distil-large-v3.5.ggml, after the row's
    // filename.
    struct Case {
        const char* id;
        const char* filename;
        const char* hubPath;
        const char* storedAs;
    };
    // The last id is not one of the three built-in rows, so both addresses must also work for a
    // row the catalogue does not list itself.
    const Case cases[] = {
        {"whisper_cpp_large_v3", "ggml-large-v3", "/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin",
         "ggml-large-v3.ggml"},
        {"whisper_cpp_distil_large_v3", "ggml-distil-large-v3",
         "/distil-whisper/distil-large-v3-ggml/resolve/main/ggml-distil-large-v3.bin", "ggml-distil-large-v3.ggml"},
        {"whisper_cpp_distil_large_v3_5", "ggml-distil-large-v3.5",
         "/distil-whisper/distil-large-v3.5-ggml/resolve/main/ggml-model.bin", "ggml-distil-large-v3.5.ggml"},
        {"whisper_cpp_small", "ggml-small", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin",
         "ggml-small.ggml"},
    };
    // With nothing set the files come from the public hub; the variable points them at a mirror.
    const std::pair<const char*, const char*> hosts[] = {
        {"", "https://huggingface.co"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"  https://mirror.example.org//  ", "https://mirror.example.org"},
    };
    for (const auto& [variable, host] : hosts)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.id) + " with \"" + variable + "\"");
            // An empty entry in the table means the variable is absent, so it is removed instead
            // of being set to an empty string.
            if (*variable)
                qputenv(WhisperCppDownloadSource::baseUrlVariable, variable);
            else
                qunsetenv(WhisperCppDownloadSource::baseUrlVariable);
            // Both address functions are called on the class with a plain row, so no catalogue or
            // store record is needed here.
            const SottovoxModel row(c.id, "Name", "1 GB", std::nullopt, c.filename, false, std::nullopt);
            const Result<QUrl> address = WhisperCppModelVM::downloadURL(row);
            ASSERT_TRUE(address.ok());
            EXPECT_EQ(address.value().toString(), QString(host) + c.hubPath);
            const std::optional<QUrl> file = WhisperCppModelVM::modelFileURL(row);
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(file->toLocalFile(), modelFolder() + "/" + c.storedAs);
        }
}

TEST_F(WhisperCppModelCatalogueTest, AnUnusableHubOverrideFailsTheDownloadReadably)
{
    qputenv(WhisperCppDownloadSource::baseUrlVariable, "mirror without a scheme");
    createCatalogue();
    SottovoxModel* row = listed("whisper_cpp_large_v3");
    // Capturing starts after the catalogue is set up, so the exact comparison below covers the
    // output of the download request alone.
    StdoutCapture output;

    catalogue->downloadModel(row);

    // No event is processed between the request and these checks: the bad address has to be
    // reported, and the row reset, before downloadModel() returns.
    EXPECT_EQ(output.text(), "Download failed: SCRIVORA_GGML_BASE_URL is not a usable model hub address: "
                             "\"mirror without a scheme\"\n");
    EXPECT_FALSE(row->isDownloading());
    EXPECT_FALSE(row->progress().has_value());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(WhisperCppModelCatalogueTest, WithoutADataFolderTheRowIsReportedMissingAndNothingStarts)
{
    createCatalogue();
    SottovoxModel* row = listed("whisper_cpp_large_v3");
    // A regular file at this path prevents a folder of the same name from being created, so there
    // is nowhere to put a model. It is written after the catalogue has listed its rows, which
    // leaves the download as the step that meets it.
    writeFile(home.dataHome() + "/Quillmark/data", "a file where the data folder belongs");
    StdoutCapture output;

    catalogue->downloadModel(row);

    // The message names the local .ggml file, not the .bin file on the hub.
    EXPECT_EQ(output.text(), "ggml-large-v3.ggml not found\n");
    EXPECT_FALSE(row->isDownloading());
    EXPECT_FALSE(row->progress().has_value());
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace

// The checksums we verify against are the ones the whisper.cpp source we build lists, model for model.
TEST(WhisperCppChecksumsTest, MatchTheListInTheWhisperCppSource)
{
    QFile readme(WHISPER_CPP_MODELS_README);
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << WHISPER_CPP_MODELS_README;
    // Matches a table line of three cells: model name, any text, and 40 hex digits in backticks.
    // MultilineOption lets ^ and $ match at each line, and headings or separators drop out because
    // they have no such digits.
    const QRegularExpression row(QStringLiteral("^\\| ([a-z0-9._-]+) +\\| [^|]+\\| `([0-9a-f]{40})` \\|$"),
                                 QRegularExpression::MultilineOption);
    QStringList listed;
    for (auto match = row.globalMatch(QString::fromUtf8(readme.readAll())); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        listed << found.captured(1);
        EXPECT_EQ(WhisperCppChecksums::forModel(found.captured(1)), found.captured(2).toLatin1()) << found.captured(1).toStdString();
    }
    // Comparing the whole lists catches what the loop cannot: a model the code has but the table
    // lacks, a different order, or a pattern that no longer matches anything.
    EXPECT_EQ(listed, WhisperCppChecksums::models());
    // The lookup goes by the path, so a file fetched through a mirror host still gets its
    // checksum.
    EXPECT_EQ(WhisperCppChecksums::forSource(QUrl("https://mirror.example/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin")),
              QByteArray("ad82bf6a9043ceed055076d0fd39f5f186ff8062"));
    // This repository is not the one the list describes, so the result is no checksum rather than
    // that of a similarly named model.
    EXPECT_EQ(WhisperCppChecksums::forSource(QUrl("https://mirror.example/distil-whisper/distil-large-v3-ggml/resolve/main/"
                                                  "ggml-distil-large-v3.bin")),
              std::nullopt);
}
