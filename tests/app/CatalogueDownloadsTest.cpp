// The first-run sheet's downloads through the real whisper.cpp catalogue, over HTTP on 127.0.0.1.
#include "CatalogueFixture.h"
#include "StdoutCapture.h"

#include "app/CatalogueDownloads.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The server path that the whisper_cpp_large_v3 row's download asks for.
const QString kLargeV3Hub = "/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin";

// Puts a CatalogueDownloads over the fixture's catalogue. The size of endedDownloaded counts the
// ends reported, and its values tell whether the row was downloaded at each.
class CatalogueDownloadsTest : public CatalogueFixture {
protected:
    void SetUp() override
    {
        // Has to come first, because the next line dereferences the catalogue.
        createCatalogue();
        downloads = std::make_unique<CatalogueDownloads>(*catalogue);
    }

    // Starts the row's download and counts how often it reports its end, with the row's state at each.
    void start(SottovoxModel& row, ModelType engine)
    {
        downloads->download(row, engine, [this, &row] { endedDownloaded << row.isDownloaded(); });
    }

    std::unique_ptr<CatalogueDownloads> downloads;
    QList<bool> endedDownloaded;
};

} // namespace

TEST_F(CatalogueDownloadsTest, AWhisperCppDownloadEndsOnceWithItsOutcome)
{
    SottovoxModel* row = listed("whisper_cpp_large_v3");
    server.serve(kLargeV3Hub, {404, "<html>Not Found</html>", "text/html", {}});
    start(*row, ModelType::whisperCpp);
    ASSERT_TRUE(processEventsUntil([&] { return !endedDownloaded.isEmpty(); }));
    EXPECT_EQ(endedDownloaded, QList<bool>{false});

    // A failed row can be started again; its second end is appended, giving false and then true.
    server.serve(kLargeV3Hub, {200, modelBody(), "application/octet-stream", {}});
    start(*row, ModelType::whisperCpp);
    ASSERT_TRUE(processEventsUntil([&] { return endedDownloaded.size() == 2; }));
    EXPECT_EQ(endedDownloaded, (QList<bool>{false, true}));
    EXPECT_TRUE(QFile::exists(modelPath("ggml-large-v3")));
}

TEST_F(CatalogueDownloadsTest, ACancelEndsTheDownloadNotDownloaded)
{
    const QByteArray model = modelBody();
    // The body is just the first 64 KB of the model, so the row shows progress but cannot complete
    // before the cancel.
    server.serve(kLargeV3Hub, {200, model.left(64 * 1024), "application/octet-stream", model.size(), true});
    SottovoxModel* row = listed("whisper_cpp_large_v3");
    start(*row, ModelType::whisperCpp);
    // Waits until data has arrived, so that the cancel meets a running transfer; a row without
    // progress counts as 0.
    ASSERT_TRUE(processEventsUntil([&] { return row->progress().value_or(0.0) > 0.0; }));
    SottovoxModel* other = listed("whisper_cpp_distil_large_v3");

    downloads->cancel(*other, ModelType::whisperCpp);
    EXPECT_TRUE(endedDownloaded.isEmpty()) << "another row's cancel ends nothing";
    downloads->cancel(*row, ModelType::whisperCpp);

    // No events run between the cancel and this check, so the end must be reported inside cancel
    // itself.
    EXPECT_EQ(endedDownloaded, QList<bool>{false});
    EXPECT_FALSE(row->isDownloading());
}

TEST_F(CatalogueDownloadsTest, OtherEnginesHaveNothingToDownloadHereAndSayWhy)
{
    SottovoxModel parakeet("Marlowave_v3", "Parakeet V3", "480 MB", std::nullopt, "parakeet", false, std::nullopt,
                           ModelType::marlowave);
    StdoutCapture output;

    start(parakeet, ModelType::marlowave);

    // The callback comes before start returns, so a caller waiting for the end is not left
    // hanging, and the server sees no request.
    EXPECT_EQ(endedDownloaded, QList<bool>{false});
    EXPECT_EQ(output.text(),
              "Download failed for model Parakeet V3: this engine's models cannot be downloaded on this system yet\n");
    EXPECT_EQ(server.requestCount(), 0);
}
