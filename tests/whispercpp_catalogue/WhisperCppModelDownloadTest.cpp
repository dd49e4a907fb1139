// Downloads and deletions over real HTTP on 127.0.0.1 into a real data folder and store file.
#include "CatalogueFixture.h"
#include "FakeHub.h"
#include "StdoutCapture.h"

#include "engines/whispercpp/WhisperCppChecksums.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The hub constants come in two shapes. kLargeV3Hub is the request path, leading slash included,
// that ModelFileServer answers. kDistil35File is the repository and file name that FakeHub takes,
// without a slash in front or "resolve/main".
const QString kLargeV3 = "whisper_cpp_large_v3";
const QString kLargeV3Hub = "/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin";
const QString kDistil35 = "whisper_cpp_distil_large_v3_5";
const std::string kDistil35File = "distil-whisper/distil-large-v3.5-ggml/ggml-model.bin";

class WhisperCppModelDownloadTest : public CatalogueFixture {
protected:
    // The catalogue exists before each test body runs. Tests that set the hub variable later still
    // reach their own server, because the address is worked out when a download starts.
    void SetUp() override { createCatalogue(); }

    // A row that downloaded successfully, with its file on disk and its record stored.
    SottovoxModel* downloadedLargeV3()
    {
        // The values are status, body, content type and announced length. An empty length leaves
        // the announcement to the server, while a number lets a test promise more bytes than it
        // sends.
        server.serve(kLargeV3Hub, {200, modelBody(), "application/octet-stream", {}});
        SottovoxModel* row = listed(kLargeV3);
        download(row);
        EXPECT_TRUE(row->isDownloaded());
        return row;
    }

    // Large V3 answers with its headers and the first 64 KB of body, then sends nothing more unless told.
    // The previous file on disk is kept for the test to check.
    SottovoxModel* stalledLargeV3()
    {
        // The full size is announced but only 65,536 bytes are sent, and the last value makes the
        // connection stay open in silence. The client therefore sees an unfinished transfer, not a
        // short file.
        server.serve(kLargeV3Hub, {200, stalledModel.left(64 * 1024), "application/octet-stream", stalledModel.size(), true});
        writeFile(modelPath("ggml-large-v3"), previous);
        SottovoxModel* row = listed(kLargeV3);
        catalogue->downloadModel(row);
        // Waiting for progress above zero ensures that the first bytes have been counted before
        // the caller moves the clock or cancels. The row is returned while still downloading.
        EXPECT_TRUE(processEventsUntil([row] { return row->progress().value_or(0.0) > 0.0; }));
        return row;
    }

    // The row is back to not downloading, and neither the disk nor the store has changed.
    void expectNothingKept(const SottovoxModel* row)
    {
        // Callers must have written `previous` to the model path beforehand, since its content and
        // its being the sole entry in the folder are both checked.
        EXPECT_FALSE(row->isDownloading());
        EXPECT_FALSE(row->isDownloaded());
        EXPECT_FALSE(row->progress().has_value());
        EXPECT_EQ(readFile(modelPath("ggml-large-v3")), previous);
        EXPECT_EQ(modelFolderEntries(), QStringList{"ggml-large-v3.ggml"}) << "no temporary file is left";
        EXPECT_EQ(storedRow(kLargeV3), nullptr);
    }

    // Kept as a member because the tests need the same bytes again after the stall, to send the
    // next slice or to serve the model whole.
    const QByteArray stalledModel = modelBody();
    // These bytes must differ from those of the download, or a replaced file would pass for a kept
    // one.
    const QByteArray previous = ggmlBody(32);
};

// whisper.cpp lists no SHA-1 for the row's file, so the hub's listing says what it must hash to.
TEST_F(WhisperCppModelDownloadTest, ADownloadReplacesTheFileReportsProgressAndStoresTheRow)
{
    const QByteArray body = modelBody();
    const FakeHub& hub = FakeHub::shared();
    hub.addFile(kDistil35File, body.toStdString());
    // The rule marks the file as an LFS file, the kind for which a hub listing carries a content
    // hash that the download can be checked against.
    hub.setRules({{"lfs", {kDistil35File}}});
    qputenv(WhisperCppDownloadSource::baseUrlVariable, QByteArray::fromStdString(hub.url()));
    // An older model is already in place, so the test covers replacing a file and not just
    // creating one.
    writeFile(modelPath("ggml-distil-large-v3.5"), ggmlBody(16));
    SottovoxModel* row = listed(kDistil35);

    const QList<double> progress = download(row);

    // At least two values are required because first() and last() are not valid on an empty list,
    // and because the start and the end must be reported separately.
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "progress never goes back";
    EXPECT_EQ(readFile(modelPath("ggml-distil-large-v3.5")), body);
    EXPECT_EQ(modelFolderEntries(), QStringList{"ggml-distil-large-v3.5.ggml"}) << "no temporary file is left";
    EXPECT_TRUE(row->isDownloaded());
    EXPECT_FALSE(row->isDownloading());
    // After a success the progress stays at 1.0, whereas a failed or cancelled download clears it.
    EXPECT_EQ(row->progress(), 1.0);
    ASSERT_TRUE(row->downloadedAt().has_value());
    EXPECT_LE(row->downloadedAt()->secsTo(QDateTime::currentDateTime()), 60);

    // The store is checked apart from the listed row, since a row could look downloaded without
    // its record having been saved.
    SottovoxModel* stored = storedRow(kDistil35);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isDownloaded());
    EXPECT_EQ(stored->filename(), "ggml-distil-large-v3.5");
    EXPECT_EQ(stored->downloadedAt().has_value(), true);
}

TEST_F(WhisperCppModelDownloadTest, AFailedDownloadKeepsThePreviousFileAndLeavesTheRowNotDownloaded)
{
    struct Case {
        const char* name;
        ModelFileServer::Response response;
    };
    const QByteArray model = modelBody();
    // Each answer rules out a shortcut. The 503 carries a valid model, so the body alone cannot
    // decide. The HTML page comes with status 200, so the status alone cannot either. The short
    // body announces twice the bytes it sends, so the end of the connection does not count as the
    // end of the file.
    const Case cases[] = {
        {"missing file", {404, "<html>Not Found</html>", "text/html", {}}},
        {"server error with a model body", {503, model, "application/octet-stream", {}}},
        {"body cut short", {200, model, "application/octet-stream", model.size() * 2}},
        {"HTML page", {200, "<!DOCTYPE html><html><body>Sign in</body></html>", "text/html", {}}},
        {"empty body", {200, {}, "application/octet-stream", {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(kLargeV3Hub, c.response);
        // The file is written afresh on each pass, so damage done by one case cannot show up as a
        // failure of the next.
        writeFile(modelPath("ggml-large-v3"), previous);
        SottovoxModel* row = listed(kLargeV3);
        // One capture per pass, so a message printed for an earlier case cannot satisfy the check
        // of a later one.
        StdoutCapture output;

        download(row);

        // An answer's status line, address and all, is logged before the failure.
        EXPECT_TRUE(output.text().contains(QRegularExpression("^Download failed: ", QRegularExpression::MultilineOption)))
            << output.text().toStdString();
        EXPECT_EQ(readFile(modelPath("ggml-large-v3")), previous);
        EXPECT_EQ(modelFolderEntries(), QStringList{"ggml-large-v3.ggml"}) << "no temporary file is left";
        EXPECT_FALSE(row->isDownloaded());
        EXPECT_FALSE(row->isDownloading());
        EXPECT_FALSE(row->progress().has_value());
        EXPECT_EQ(storedRow(kLargeV3), nullptr);
    }
}

// The row and the toast tell an answer outside 2xx in a sentence; the address goes to the log only.
TEST_F(WhisperCppModelDownloadTest, AnErrorAnswerIsToldWithoutTheAddress)
{
    for (const int status : {404, 500}) {
        SCOPED_TRACE(status);
        server.serve(kLargeV3Hub, {status, "<html>Error</html>", "text/html", {}});
        SottovoxModel* row = listed(kLargeV3);
        QStringList toasts;
        // The handler fills this pass's local list by reference, so it must be disconnected before
        // the pass ends.
        QObject::connect(catalogue.get(), &EngineModelCatalogue::downloadFailed, catalogue.get(),
                         [&](const QString& name, const QString& message) { toasts << name + ": " + message; });
        QString logged;
        {
            // The inner block ends the capture before the checks, which work on the copied text.
            StdoutCapture log;
            download(row);
            logged = log.text();
        }
        // Passing nullptr as the slot removes what connects this signal to the receiver. Without
        // it the handler from the 404 pass would run again in the 500 pass and write to a list
        // that no longer exists.
        QObject::disconnect(catalogue.get(), &EngineModelCatalogue::downloadFailed, catalogue.get(), nullptr);
        const QString sentence = QString("Download failed: The model hub answered %1 for ggml-large-v3.bin").arg(status);
        EXPECT_EQ(row->downloadError().value_or(QString()).toStdString(), sentence.toStdString());
        // Joining the list also checks the count: a second toast would add a line and break the
        // equality. For 404 the text is "Whisper Large V3: Download failed: The model hub answered
        // 404 for ggml-large-v3.bin".
        EXPECT_EQ(toasts.join('\n').toStdString(), (row->name() + ": " + sentence).toStdString());
        const QString address = server.baseUrl().toString() + kLargeV3Hub;
        EXPECT_TRUE(logged.contains(address + " answered " + QString::number(status))) << logged.toStdString();
    }
}

TEST_F(WhisperCppModelDownloadTest, AFileThatCannotBePutInPlaceIsReportedAndNotStored)
{
    server.serve(kLargeV3Hub, {200, modelBody(), "application/octet-stream", {}});
    // Writing a file below the model's own path turns that path into a folder with something in
    // it, which a finished download cannot replace. The transfer itself is sound, so the failure
    // comes from the last step.
    writeFile(modelPath("ggml-large-v3") + "/occupied", "a folder sits where the model goes");
    SottovoxModel* row = listed(kLargeV3);
    StdoutCapture output;

    download(row);

    // This prefix differs from "Download failed: ", which separates trouble on the disk from
    // trouble with the transfer.
    EXPECT_TRUE(output.text().startsWith("Failed to save downloaded model: ")) << output.text().toStdString();
    EXPECT_EQ(readFile(modelPath("ggml-large-v3") + "/occupied"), "a folder sits where the model goes");
    EXPECT_FALSE(row->isDownloaded());
    EXPECT_FALSE(row->progress().has_value());
    EXPECT_EQ(storedRow(kLargeV3), nullptr);
}

TEST_F(WhisperCppModelDownloadTest, ASecondRequestWhileDownloadingStartsNothing)
{
    server.serve(kLargeV3Hub, {200, modelBody(), "application/octet-stream", {}});
    SottovoxModel* row = listed(kLargeV3);

    // No event is processed between the two calls, so the second one meets a download that has
    // been requested but has not received anything yet.
    catalogue->downloadModel(row);
    catalogue->downloadModel(row);

    // Progress is 0.0 and not empty as soon as the request is made. That value marks the row as
    // downloading before the first byte arrives.
    EXPECT_EQ(row->progress(), 0.0);
    ASSERT_TRUE(processEventsUntil([&] { return !row->isDownloading(); }));
    EXPECT_TRUE(row->isDownloaded());
    // Counted after the download has ended, so that a second request would have had time to reach
    // the server.
    EXPECT_EQ(server.requestCount(), 1);
}

// A connection that sends nothing for the idle timeout is dropped and tried again after 1, 2 and 4 s; the
// fourth silent one ends the download.
TEST_F(WhisperCppModelDownloadTest, AStalledDownloadFailsOnceNothingArrivesForTheIdleTimeout)
{
    StdoutCapture output;
    SottovoxModel* row = stalledLargeV3();

    // Bytes that keep coming, however slowly, keep the download alive.
    clock.advance(50s);
    server.sendToStalled(stalledModel.mid(64 * 1024, 64 * 1024));
    // The clock may move on only when the client has counted the new bytes and restarted its idle
    // time. 128 KB is the first 64 KB plus the slice just sent.
    ASSERT_TRUE(processEventsUntil([&] { return *row->progress() >= 128.0 * 1024 / double(stalledModel.size()); }));
    // This adds another 50 s. It is now 100 s since the first bytes but 50 s since the latest, so
    // the download must still be alive: the limit applies to the silence, not to the whole
    // transfer.
    clock.advance(WhisperCppModelVM::idleTimeout - 10s);
    EXPECT_TRUE(row->isDownloading());
    EXPECT_EQ(output.text(), "");

    // The silence reaches 60 s here and the first connection is given up. The row stays in its
    // downloading state and nothing is printed, because a retry is due.
    clock.advance(10s);
    // Each pass lets one waiting time go by, sees the new request arrive, then leaves it silent
    // for the full limit. The first connection and three retries make four, and the last timeout
    // is the one reported.
    for (const auto wait : {1s, 2s, 4s}) {
        EXPECT_TRUE(row->isDownloading()) << "a silent connection is tried again";
        EXPECT_EQ(output.text(), "");
        // Read before the clock moves, since the advance is what sets off the retry to be counted.
        const int before = server.requestCount();
        clock.advance(wait);
        ASSERT_TRUE(processEventsUntil([&] { return server.requestCount() > before; }));
        clock.advance(WhisperCppModelVM::idleTimeout);
    }

    EXPECT_EQ(output.text(), "Download failed: " + server.baseUrl().toString() + kLargeV3Hub
                                 + " sent nothing for 60 seconds\n");
    expectNothingKept(row);
    // mid(1) skips the first request, which is not a retry. 131072 is 128 * 1024, the bytes
    // received before the silence. The same offset three times shows that they were kept from one
    // retry to the next.
    EXPECT_EQ(server.ranges().mid(1), QList<QByteArray>(3, "bytes=131072-")) << "each retry asks for the missing bytes";
    EXPECT_TRUE(processEventsUntil([&] { return server.openStalledCount() == 0; })) << "the connections are closed";
}

// A body cut off without a Content-Length, a short body that starts with the ggml magic, or a whole model
// other than the one whisper.cpp lists never replaces the working file.
TEST_F(WhisperCppModelDownloadTest, ACutOffOrWrongModelNeverReplacesTheWorkingOne)
{
    const QByteArray model = modelBody();
    struct Case {
        const char* name;
        ModelFileServer::Response response;
        bool listedChecksum;
        QString message;
    };
    // Each case passes the checks before the one that stops it. Half a model arrives without a
    // length to compare it with. The 100 bytes match their announced length and start correctly,
    // but end inside the mel filters. The last is a complete model of the announced length, and
    // just its SHA-1 is wrong.
    const Case cases[] = {
        {"cut off without a length", {200, model.left(model.size() / 2), "application/octet-stream", {}, false, false}, false,
         "did not announce the size of ggml-large-v3.bin"},
        {"100 bytes with the magic", {200, model.left(100), "application/octet-stream", {}}, false,
         "ggml-large-v3.bin is not a whole whisper.cpp model: its mel filters are truncated"},
        {"another model", {200, model, "application/octet-stream", {}}, true,
         "Checksum mismatch for ggml-large-v3.bin: got " + sha1(model)
             + ", expected ad82bf6a9043ceed055076d0fd39f5f186ff8062 (the SHA-1 whisper.cpp lists for it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An override of nothing puts the SHA-1 that whisper.cpp lists back in force, and the
        // generated body cannot match it. The loop does not undo this, so a case added after this
        // one would be checked against the listed value too.
        if (c.listedChecksum)
            WhisperCppChecksums::override("large-v3", std::nullopt);
        server.serve(kLargeV3Hub, c.response);
        writeFile(modelPath("ggml-large-v3"), previous);
        SottovoxModel* row = listed(kLargeV3);
        StdoutCapture output;

        download(row);

        EXPECT_TRUE(output.text().contains(c.message)) << output.text().toStdString();
        expectNothingKept(row);
    }
}

// Each retry waits on the clock, so the wait runs the clock on while the transfer goes on.
TEST_F(WhisperCppModelDownloadTest, BusyAnswersAndBrokenConnectionsAreRetriedAndResumed)
{
    const QByteArray model = modelBody();
    const qint64 half = model.size() / 2;
    // An open-ended range: everything from the first missing byte on. With half the body received,
    // the first missing offset equals the number of bytes held.
    const QByteArray resume = "bytes=" + QByteArray::number(half) + "-";
    using Response = ModelFileServer::Response;
    const Response whole{200, model, "application/octet-stream", {}};
    // Sends half the body but announces all of it, so the client can tell a broken connection from
    // a finished file.
    const Response cut{200, model.left(half), "application/octet-stream", model.size()};
    Response cutNoRanges = cut;
    // With ranges off, the resumed request is answered with the whole body from its first byte.
    // The client has to start the file over, because appending would leave one and a half models
    // on disk.
    cutNoRanges.ranges = false;
    Response wholeNoRanges = whole;
    wholeNoRanges.ranges = false;
    struct Case {
        const char* name;
        QList<Response> answers;
        QList<QByteArray> ranges;
    };
    // The expected ranges show what each attempt asked for, and an empty entry means no Range
    // header. After a 416 the partial file is given up, so the third request asks for everything
    // again.
    const Case cases[] = {
        {"429 then 200", {{429, "busy", "text/plain", {}}, {503, "busy", "text/plain", {}}, whole}, {"", "", ""}},
        {"dropped part-way", {cut, whole}, {"", resume}},
        {"ranges refused", {cutNoRanges, wholeNoRanges}, {"", resume}},
        {"file changed", {cut, {416, "changed", "text/plain", {}}, whole}, {"", resume, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts with an empty request log, which lets ranges() be
        // compared as a whole.
        ModelFileServer fresh;
        qputenv(WhisperCppDownloadSource::baseUrlVariable, fresh.baseUrl().toString().toUtf8());
        fresh.serveInTurn(kLargeV3Hub, c.answers);
        SottovoxModel* row = listed(kLargeV3);
        download(row);
        EXPECT_TRUE(row->isDownloaded());
        EXPECT_EQ(readFile(modelPath("ggml-large-v3")), model);
        EXPECT_EQ(fresh.ranges(), c.ranges);
        EXPECT_EQ(modelFolderEntries(), QStringList{"ggml-large-v3.ggml"});
        // Deleting brings the row back to not downloaded, so the next case starts from the same
        // state.
        catalogue->deleteModel(row);
        // Qt holds back deleteLater() until control returns to the event loop, which does not
        // happen inside a test body. Sending these events by hand destroys the deleted record
        // before the next pass looks the row up again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The hub sends the file's address on its storage host; a transfer that breaks there starts again at the hub.
TEST_F(WhisperCppModelDownloadTest, RedirectsAreFollowedAndEachRetryStartsAgainAtTheHub)
{
    const QByteArray model = modelBody();
    const qint64 half = model.size() / 2;
    const QByteArray resume = "bytes=" + QByteArray::number(half) + "-";
    // Two servers, so the requests that reach the hub and those that reach the storage host are
    // logged separately.
    ModelFileServer hub;
    ModelFileServer storage;
    qputenv(WhisperCppDownloadSource::baseUrlVariable, hub.baseUrl().toString().toUtf8());
    const QString stored = "/files/ggml-large-v3.bin";
    using Response = ModelFileServer::Response;
    Response redirect{302, {}, "text/plain", {}};
    redirect.location = (storage.baseUrl().toString() + stored).toUtf8();
    // Two redirects, one for each attempt. A retry that went straight back to the storage host
    // would leave the hub with a single logged request.
    hub.serveInTurn(kLargeV3Hub, {redirect, redirect});
    storage.serveInTurn(stored, {{200, model.left(half), "application/octet-stream", model.size()},
                                 {200, model, "application/octet-stream", {}}});
    SottovoxModel* row = listed(kLargeV3);

    download(row);

    EXPECT_TRUE(row->isDownloaded());
    EXPECT_EQ(readFile(modelPath("ggml-large-v3")), model);
    // The range is sent to the hub as well as to the storage host, so it has to survive the
    // redirect. The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(hub.ranges(), (QList<QByteArray>{"", resume}));
    EXPECT_EQ(storage.ranges(), (QList<QByteArray>{"", resume}));
}

TEST_F(WhisperCppModelDownloadTest, ARedirectLoopFailsAndKeepsThePreviousFile)
{
    ModelFileServer::Response loop{302, {}, "text/plain", {}};
    // The location is a path without a host, so it has to be resolved against the address that
    // sent it, and it leads straight back there.
    loop.location = kLargeV3Hub.toUtf8();
    server.serve(kLargeV3Hub, loop);
    writeFile(modelPath("ggml-large-v3"), previous);
    SottovoxModel* row = listed(kLargeV3);
    StdoutCapture output;

    download(row);

    EXPECT_TRUE(output.text().contains("redirected more than 10 times")) << output.text().toStdString();
    expectNothingKept(row);
}

// The user's token goes over https to the hub's host in force, never to another host or over plain http.
TEST_F(WhisperCppModelDownloadTest, OnlyHttpsToTheHubsHostCarriesTheToken)
{
    struct Case {
        const char* base;
        const char* address;
        bool carries;
    };
    // The host must match as a whole but without regard to case, so a subdomain of the hub gets no
    // token. Setting a mirror moves the permission: the mirror's host gains it and the public hub
    // loses it. Plain http is refused even when the host is the one in force.
    const Case cases[] = {
        {"", "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin", true},
        {"", "https://HuggingFace.co/x", true},
        {"", "https://cdn-lfs.huggingface.co/repos/x", false},
        {"", "http://huggingface.co/x", false},
        {"https://mirror.test", "https://mirror.test/x", true},
        {"https://mirror.test", "https://huggingface.co/x", false},
        {"http://127.0.0.1:9", "http://127.0.0.1:9/x", false},
    };
    // The loop overwrites the variable, so its value is kept and put back for whatever runs
    // afterwards in this test.
    const QByteArray kept = qgetenv(WhisperCppDownloadSource::baseUrlVariable);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.address);
        // An empty base counts as no override, which is why the first four cases are judged
        // against the public hub.
        qputenv(WhisperCppDownloadSource::baseUrlVariable, c.base);
        EXPECT_EQ(WhisperCppDownloadSource::carriesToken(QUrl(c.address)), c.carries);
    }
    qputenv(WhisperCppDownloadSource::baseUrlVariable, kept);
}

TEST_F(WhisperCppModelDownloadTest, ACancelledDownloadEndsAtOnceAndTheRowCanBeDownloadedAgain)
{
    QStringList ended;
    QObject::connect(catalogue.get(), &WhisperCppModelVM::downloadEnded, [&](const QString& id) { ended << id; });
    SottovoxModel* row = stalledLargeV3();
    StdoutCapture output;

    catalogue->cancelDownload(row);

    // Read without processing events: the message, the signal and the row's reset must all have
    // happened by the time cancelDownload() returns.
    EXPECT_EQ(output.text(), "Download cancelled: Whisper Large V3\n");
    EXPECT_EQ(ended, QStringList{kLargeV3});
    expectNothingKept(row);
    EXPECT_TRUE(processEventsUntil([&] { return server.openStalledCount() == 0; })) << "the connection is closed";
    // Going well past the idle limit would set off a timeout or a retry still waiting on the
    // clock. The second cancel must also do nothing, since no download is running.
    clock.advance(WhisperCppModelVM::idleTimeout * 2);
    catalogue->cancelDownload(row);
    EXPECT_EQ(output.text(), "Download cancelled: Whisper Large V3\n") << "nothing more is reported";
    EXPECT_EQ(ended, QStringList{kLargeV3});

    // Replaces the stalling answer, so the same row object can now complete a download.
    server.serve(kLargeV3Hub, {200, stalledModel, "application/octet-stream", {}});
    download(row);
    EXPECT_TRUE(row->isDownloaded());
    EXPECT_EQ(readFile(modelPath("ggml-large-v3")), stalledModel);
}

TEST_F(WhisperCppModelDownloadTest, ADownloadRunningWhenTheCatalogueEndsIsDiscarded)
{
    server.serve(kLargeV3Hub, {200, modelBody(), "application/octet-stream", {}});
    writeFile(modelPath("ggml-large-v3"), previous);
    // The request has been made but no events are processed, so the catalogue is destroyed with
    // the transfer still open.
    catalogue->downloadModel(listed(kLargeV3));

    catalogue.reset();
    // Objects released through deleteLater() go away here, before the folder is checked for
    // leftovers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(modelFolderEntries(), QStringList{"ggml-large-v3.ggml"});
    EXPECT_EQ(readFile(modelPath("ggml-large-v3")), previous);
    EXPECT_EQ(storedRow(kLargeV3), nullptr);
}

TEST_F(WhisperCppModelDownloadTest, DeletingRemovesTheFileAndTheStoredRowAndTheRowCanBeDownloadedAgain)
{
    SottovoxModel* row = downloadedLargeV3();
    // A QPointer turns null when its object is destroyed, so it can be read later on when the
    // plain pointer may dangle.
    const QPointer<SottovoxModel> deleted(row);

    catalogue->deleteModel(row);

    EXPECT_FALSE(QFile::exists(modelPath("ggml-large-v3")));
    // The row can still be read here because its record is destroyed by the deferred deletion
    // below. After that, `row` must not be used.
    EXPECT_FALSE(row->isDownloaded());
    EXPECT_FALSE(row->downloadedAt().has_value());
    EXPECT_FALSE(row->progress().has_value());
    EXPECT_EQ(storedRow(kLargeV3), nullptr);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SottovoxModel* relisted = listed(kLargeV3);
    ASSERT_NE(relisted, nullptr);
    // Holds in both cases: if the old record is gone the pointer is null and the new row is not,
    // and if it were still alive the list would have to hold a different object.
    EXPECT_NE(relisted, deleted.data()) << "the list never holds a record the store has destroyed";
    EXPECT_FALSE(relisted->isDownloaded());
    EXPECT_EQ(relisted->modelType(), ModelType::whisperCpp);

    download(relisted);
    EXPECT_TRUE(relisted->isDownloaded());
    EXPECT_TRUE(QFile::exists(modelPath("ggml-large-v3")));
    EXPECT_NE(storedRow(kLargeV3), nullptr);
}

TEST_F(WhisperCppModelDownloadTest, DeletingARowWhoseFileIsGoneStillRemovesItsStoredRecord)
{
    SottovoxModel* row = downloadedLargeV3();
    // The file disappears without the catalogue's knowledge. Deletion must treat that as already
    // done, or the stored record could not be removed through it.
    ASSERT_TRUE(QFile::remove(modelPath("ggml-large-v3")));

    catalogue->deleteModel(row);

    EXPECT_FALSE(row->isDownloaded());
    EXPECT_EQ(storedRow(kLargeV3), nullptr);
}

TEST_F(WhisperCppModelDownloadTest, AFileThatCannotBeDeletedLeavesTheRowAndTheStoreAlone)
{
    // The row is marked as downloaded directly in the store, because the model's path is going to
    // be a folder and no real download could end there.
    context->insert(new SottovoxModel(kLargeV3, "Whisper Large V3", "3.1 GB", std::nullopt, "ggml-large-v3", true,
                                      QDateTime::currentDateTime()));
    ASSERT_FALSE(context->save().has_value());
    // The catalogue was created in SetUp(), before this record existed, so it has to load again to
    // list the stored row.
    catalogue->loadModels();
    SottovoxModel* row = listed(kLargeV3);
    // Makes the path a folder with content, which cannot be removed the way a file is.
    writeFile(modelPath("ggml-large-v3") + "/occupied", "not removable as a file");
    StdoutCapture output;

    catalogue->deleteModel(row);

    EXPECT_TRUE(output.text().startsWith("Failed to delete model file: ")) << output.text().toStdString();
    // The record may go only once the file has gone. If the row were cleared first, a failed
    // removal would leave a model on disk that the catalogue no longer counts as downloaded.
    EXPECT_TRUE(row->isDownloaded());
    EXPECT_TRUE(row->downloadedAt().has_value());
    SottovoxModel* stored = storedRow(kLargeV3);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isDownloaded());
}

} // namespace
