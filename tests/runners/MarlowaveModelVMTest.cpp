// The Parakeet catalogue over real HTTP on 127.0.0.1, a real store file, the real converter and a fake clock.
#include "EngineCatalogueFixture.h"
#include "StdoutCapture.h"
#include "TinyParakeetModel.h"

#include "engines/runners/MarlowaveModelVM.h"
#include "marlowave/AppLogger.h"
#include "marlowave/DownloadUtils.h"
#include "model/SottovoxModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The string given to the base is the environment variable that holds the hub's address. The
// failing-hub test sets the same variable to point one catalogue after another at different
// addresses.
class MarlowaveModelVMTest : public EngineCatalogueFixture<MarlowaveModelVM> {
protected:
    MarlowaveModelVMTest() : EngineCatalogueFixture("REGISTRY_URL") {}

    // Each tick of the bar, with the clock moved by one interval.
    void tick(int times)
    {
        // The clock moves in steps of exactly one interval, so a count of steps is a count of
        // ticks: the expected bar positions in the download test are worked out from that count.
        for (int i = 0; i < times; ++i)
            clock.advance(MarlowaveModelVM::tickInterval);
    }

    // Starts the download and runs the event loop until the row stops downloading, whether it
    // succeeded or failed, so callers check the outcome themselves. An ASSERT in a helper returns
    // from the helper only, and the calling test goes on after it.
    void downloadToEnd(SottovoxModel* row)
    {
        catalogue->downloadModel(row);
        ASSERT_TRUE(processEventsUntil([row] { return !row->isDownloading(); }));
    }
};

} // namespace

TEST_F(MarlowaveModelVMTest, TheTwoRowsMergeWithTheStoredOnes)
{
    createCatalogue();
    // An ASSERT, since the next two lines index into the list.
    ASSERT_EQ(catalogue->models().size(), 2);
    SottovoxModel* v2 = catalogue->models()[0];
    SottovoxModel* v3 = catalogue->models()[1];
    EXPECT_EQ(v2->id(), "Marlowave_v2");
    EXPECT_EQ(v2->name(), "Parakeet V2");
    EXPECT_EQ(v2->volumn(), "476 MB");
    EXPECT_FALSE(v2->recommended());
    EXPECT_EQ(v3->id(), "Marlowave_v3");
    EXPECT_EQ(v3->name(), "Parakeet V3");
    EXPECT_TRUE(v3->recommended());
    for (SottovoxModel* row : {v2, v3}) {
        EXPECT_FALSE(row->isDownloaded());
        EXPECT_EQ(row->modelType(), ModelType::marlowave);
        EXPECT_EQ(row->filename(), row->id());
    }

    // The stored row is made to differ from the catalogue: an old description, no recommended flag
    // passed and no model type passed. The checks after the fetch then show which values come from
    // the catalogue and which, like the downloaded state, come from the store.
    auto* stored = new SottovoxModel("Marlowave_v3", "Parakeet V3", "494 MB", QString("an old text"), "Marlowave_v3", true,
                                     QDateTime::currentDateTime());
    context->insert(stored);
    // What save returns tests as false on success, so ASSERT_FALSE here means that the save went
    // through.
    ASSERT_FALSE(context->save());
    catalogue->fetchModels();
    // Pointers are compared, not just contents: the stored object itself takes the v3 place in the
    // list, while v2, which has no record, stays the object it was before the fetch.
    EXPECT_EQ(listed("Marlowave_v3"), stored);
    EXPECT_TRUE(stored->isDownloaded());
    EXPECT_EQ(stored->modelType(), ModelType::marlowave);
    EXPECT_EQ(stored->desc(), "Optimized for speed and accuracy. Supports 25+ European languages.");
    EXPECT_TRUE(stored->recommended());
    EXPECT_EQ(listed("Marlowave_v2"), v2);
}

TEST_F(MarlowaveModelVMTest, ADownloadFillsTheBarOnTheClockThenStoresTheConvertedModel)
{
    const QByteArray bytes = TinyParakeetModel::publishedBytes();
    // An empty body would leave nothing to hold back, and the stalled half below would mean
    // nothing.
    ASSERT_FALSE(bytes.isEmpty());
    // Half the file, then the transfer waits until the test sends the rest.
    server.serve(TinyParakeetModel::hubPath(), {200, bytes.left(bytes.size() / 2), "application/octet-stream", bytes.size(), true});
    createCatalogue();
    SottovoxModel* row = listed("Marlowave_v3");
    catalogue->downloadModel(row);
    // A second press while the first download runs has to be ignored. The request count at the end
    // of the test proves it.
    catalogue->downloadModel(row);
    EXPECT_TRUE(row->isDownloading());
    EXPECT_EQ(row->progress(), 0.0);
    // The ticks start only once the server holds a half-sent reply, so the download cannot finish
    // while the bar is being measured.
    ASSERT_TRUE(processEventsUntil([&] { return server.openStalledCount() == 1; }));

    tick(150);
    // The bar follows ticks and not bytes: 150 of 300 ticks, scaled to the 0.95 ceiling, gives
    // 0.475. The last stretch is kept back because the clock cannot know when the transfer ends.
    EXPECT_DOUBLE_EQ(*row->progress(), 150.0 / 300.0 * 0.95);
    tick(150);
    EXPECT_DOUBLE_EQ(*row->progress(), 0.95);
    EXPECT_FALSE(catalogue->hasProgressTimer("Marlowave_v3")) << "the bar's timer ends at its ceiling";
    // A hundred ticks past the ceiling must leave the bar where it is, as its timer is gone.
    tick(100);
    EXPECT_DOUBLE_EQ(*row->progress(), 0.95);

    // Both halves are cut at the same integer division, so an odd size loses no byte: 7 bytes
    // would go out as 3 and then 4.
    server.sendToStalled(bytes.mid(bytes.size() / 2));
    ASSERT_TRUE(processEventsUntil([row] { return !row->isDownloading(); }));
    EXPECT_EQ(server.requestCount(), 1) << "the second press started nothing";
    ASSERT_TRUE(row->isDownloaded());
    // A finished row has no progress at all, which differs from a progress of 0 or 1.
    EXPECT_FALSE(row->progress());
    // Exact equality works because the time comes from the fake clock, which the test has not
    // advanced since the ticks.
    EXPECT_EQ(row->downloadedAt(), clock.now());
    const QString folder = MarlowaveModelVM::modelRoot() + "/parakeet-tdt-0.6b-v3-coreml";
    EXPECT_EQ(row->modelFolderName(), folder);
    // The converter has to leave all five entries, four model folders and the vocabulary, in the
    // one folder that the row names.
    for (const char* file : {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc",
                             "parakeet_vocab.json"})
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + file)) << file;
    SottovoxModel* stored = storedRow("Marlowave_v3");
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isDownloaded());
    EXPECT_EQ(stored->modelFolderName(), folder);
}

TEST_F(MarlowaveModelVMTest, AFailedDownloadEndsNotDownloadedAndSaysWhy)
{
    server.serve(TinyParakeetModel::hubPath(), {404, "Entry not found", "text/plain", {}, false});
    createCatalogue();
    // The message is compared as a prefix, and requests is the least number of hits the hub must
    // see for that row.
    struct Case {
        const char* id;
        QString message;
        int requests;
    };
    const Case cases[] = {
        {"Marlowave_v2", "❌ Download failed for Parakeet V2: Parakeet TDT 0.6B v2 is published only", 0},
        {"Marlowave_v3", "❌ Download failed for Parakeet V3: ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The server counts across both cases, so each one is measured from its own starting
        // count.
        const int requests = server.requestCount();
        QStringList ended;
        QObject::connect(catalogue.get(), &MarlowaveModelVM::downloadEnded, catalogue.get(), [&](const QString& id) { ended << id; });
        SottovoxModel* row = listed(c.id);
        QString printed;
        {
            // The capture lives in its own block, and its text is read before the block ends. The
            // checks after it then print to the real output.
            StdoutCapture out;
            downloadToEnd(row);
            printed = out.text();
        }
        EXPECT_TRUE(printed.startsWith(c.message)) << printed.toStdString();
        EXPECT_EQ(ended, QStringList{c.id});
        ASSERT_TRUE(row->downloadError().has_value());
        EXPECT_TRUE(row->downloadError()->startsWith("Download failed: ")) << row->downloadError()->toStdString();
        // Only the version without a published source carries a lasting reason. A 404 from the hub
        // is a failure of this attempt and leaves v3 without one.
        EXPECT_EQ(row->unavailableReason().has_value(), QString(c.id) == "Marlowave_v2");
        EXPECT_FALSE(row->isDownloaded());
        EXPECT_FALSE(row->progress());
        EXPECT_FALSE(catalogue->hasProgressTimer(c.id));
        // A lower bound, because a failed transfer may be tried more than once.
        EXPECT_GE(server.requestCount() - requests, c.requests);
        EXPECT_EQ(storedRow(c.id), nullptr);
        // The lambda refers to this round's list, which ends with the loop body. Left connected,
        // it would write to a dead object in the next round.
        QObject::disconnect(catalogue.get(), &MarlowaveModelVM::downloadEnded, catalogue.get(), nullptr);
    }
}

// A hub that cannot be reached or answers outside 2xx is told in a sentence on the row (and so in the
// toast); the address and curl's own words, timings and all, go to the log only.
TEST_F(MarlowaveModelVMTest, AFailingHubIsToldInASentenceWithTheDetailInTheLog)
{
    // Listening and then closing yields a port that was free a moment ago and that now refuses
    // connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port has to be read before the close, since a server that no longer listens reports port
    // 0.
    const QString unreachable = "http://127.0.0.1:" + QString::number(closed.serverPort());
    closed.close();
    const QString hub = server.baseUrl().toString();
    // Takes the part after the last slash, so a path such as a/b/c.bin gives c.bin. The sentence
    // for the user names just this part, while the log has the full address.
    const QString file = TinyParakeetModel::hubPath().section('/', -1);
    struct Case {
        int status;
        QString address;
        QString sentence;
        QString logged;
    };
    // With status 0 the reply set on the local server is never asked for, because the address
    // points to the closed port. The other two cases reach the server and get its status back.
    const Case cases[] = {
        {0, unreachable, "Could not reach the model hub: connection refused", "The request to " + unreachable},
        {404, hub, "The model hub answered 404 for " + file, hub + TinyParakeetModel::hubPath() + " answered 404"},
        {500, hub, "The model hub answered 500 for " + file, hub + TinyParakeetModel::hubPath() + " answered 500"},
    };
    // The policy is shared by the whole process, so it is kept here and put back at the end for
    // the tests that follow.
    const marlowave::DownloadUtils::TransferPolicy saved = marlowave::DownloadUtils::transferPolicy();
    marlowave::DownloadUtils::TransferPolicy quick = saved;
    // Waits between attempts return at once, so the failing cases take no real time.
    quick.sleep = [](double) {};
    marlowave::DownloadUtils::setTransferPolicy(quick);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The address is set before the catalogue is created, and each case builds a new catalogue
        // to go with it.
        qputenv("REGISTRY_URL", c.address.toUtf8());
        server.serve(TinyParakeetModel::hubPath(), {c.status, "Entry not found", "text/plain", {}, false});
        std::mutex loggedMutex;
        QStringList logged;
        marlowave::AppLogger::setSink([&](const marlowave::AppLogger::Record& record) {
            // Records may arrive from a thread other than the test's, so writing and reading the
            // list both take the lock.
            std::lock_guard lock(loggedMutex);
            logged << QString::fromStdString(record.message);
        });
        createCatalogue();
        SottovoxModel* row = listed("Marlowave_v3");
        QString printed;
        {
            StdoutCapture out;
            downloadToEnd(row);
            printed = out.text();
        }
        // The sink refers to this round's list and mutex, so it has to be removed before they go
        // out of scope.
        marlowave::AppLogger::setSink({});
        ASSERT_TRUE(row->downloadError().has_value());
        EXPECT_EQ(row->downloadError()->toStdString(), ("Download failed: " + c.sentence).toStdString());
        EXPECT_FALSE(printed.contains(c.address)) << printed.toStdString();
        std::lock_guard lock(loggedMutex);
        EXPECT_TRUE(logged.join('\n').contains(c.logged)) << logged.join('\n').toStdString();
    }
    marlowave::DownloadUtils::setTransferPolicy(saved);
}

TEST_F(MarlowaveModelVMTest, DeletingRemovesTheFolderAndRecordOnlyInsideTheModelRoot)
{
    server.serve(TinyParakeetModel::hubPath(), {200, TinyParakeetModel::publishedBytes(), "application/octet-stream", {}, false});
    createCatalogue();
    SottovoxModel* row = listed("Marlowave_v3");
    downloadToEnd(row);
    ASSERT_TRUE(row->isDownloaded());
    // A copy of the path, taken first because the deletion clears the record it comes from.
    const QString folder = *row->modelFolderName();
    QString removal;
    {
        StdoutCapture out;
        catalogue->deleteModelFiles(row);
        removal = out.text();
    }
    EXPECT_EQ(removal, "🗑️ Removed Marlowave model at " + folder + "\n");
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The row is looked up by id again, so the check does not depend on the deletion keeping the
    // same object in the list.
    EXPECT_FALSE(listed("Marlowave_v3")->isDownloaded());
    EXPECT_FALSE(listed("Marlowave_v3")->downloadedAt());
    EXPECT_EQ(storedRow("Marlowave_v3"), nullptr);

    // Stored paths that resolve outside the root are refused, whatever their spelling.
    QTemporaryDir outside;
    // This file stands for a user's data outside the models. It must still be there after every
    // refused deletion.
    QFile keep(outside.filePath("keep.bin"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString root = MarlowaveModelVM::modelRoot();
    ASSERT_TRUE(QDir().mkpath(root));
    // A link that lies inside the root but leads out of it. A check on the text of the path alone
    // would let it through.
    ASSERT_TRUE(QFile::link(outside.path(), root + "/link-out"));
    // Four ways to a wrong target: a plain outside path, a climb with dot-dot, a link, and the
    // root itself, whose removal would take every model with it.
    const QStringList strays{outside.path(), root + "/../../../../../" + QDir(outside.path()).dirName(), root + "/link-out",
                             root};
    for (const QString& stray : strays) {
        SCOPED_TRACE(stray.toStdString());
        auto* stored = new SottovoxModel("Marlowave_v2", "Parakeet V2", "476 MB", std::nullopt, "Marlowave_v2", true,
                                         QDateTime::currentDateTime());
        stored->setModelFolderName(stray);
        context->insert(stored);
        ASSERT_FALSE(context->save());
        // The fetch puts the stored row, with its stray path, into the list that the deletion is
        // called on.
        catalogue->fetchModels();
        QString refusal;
        {
            StdoutCapture out;
            catalogue->deleteModelFiles(listed("Marlowave_v2"));
            refusal = out.text();
        }
        EXPECT_TRUE(refusal.startsWith("⚠️ Failed to remove Marlowave model: ")) << refusal.toStdString();
        EXPECT_TRUE(QFileInfo::exists(keep.fileName()));
        EXPECT_TRUE(QFileInfo::exists(root));
        // After a refusal the row and its record stay as they were, so the files are not forgotten
        // while they are still on disk.
        EXPECT_TRUE(listed("Marlowave_v2")->isDownloaded());
        ASSERT_NE(storedRow("Marlowave_v2"), nullptr);
        // Each round clears its record, so the next stray path is the only one stored for v2.
        context->remove(stored);
        ASSERT_FALSE(context->save());
    }

    // A folder already removed by hand: only the record goes.
    auto* gone = new SottovoxModel("Marlowave_v2", "Parakeet V2", "476 MB", std::nullopt, "Marlowave_v2", true,
                                   QDateTime::currentDateTime());
    // Nothing in this test creates this folder, so the path is inside the root but leads to
    // nothing.
    gone->setModelFolderName(root + "/parakeet-tdt-0.6b-v2-coreml");
    context->insert(gone);
    ASSERT_FALSE(context->save());
    catalogue->fetchModels();
    QString printed;
    {
        StdoutCapture out;
        catalogue->deleteModelFiles(listed("Marlowave_v2"));
        printed = out.text();
    }
    // A missing folder is neither a removal nor a failure, so neither message is printed.
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(listed("Marlowave_v2")->isDownloaded());
    EXPECT_EQ(storedRow("Marlowave_v2"), nullptr);
}
