// Downloads against the fake model hub, over real https where a token is at stake: where the token may
// go, a token that would add headers, and resumed transfers the hub answers wrongly.
#include "CatalogueFixture.h"
#include "FakeHub.h"
#include "StdoutCapture.h"

#include "../support/TokenOriginCases.h"

#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "model/HubAccessToken.h"
#include "model/SecretFileStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kLargeV3 = "whisper_cpp_large_v3";
const std::string kHubFile = "ggerganov/whisper.cpp/ggml-large-v3.bin";
const std::string kHubPath = "/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin";
const std::string kMovedPath = "/ggerganov/whisper.cpp/resolve/main/moved.bin";

class WhisperCppHubDownloadTest : public CatalogueFixture {
protected:
    void SetUp() override
    {
        // The token the app keeps is read from a file here, never from the desktop's keyring.
        const QString secretsFile = secretFolder.filePath("secrets.json");
        HubAccessToken::setStoreFactory([secretsFile]() -> Result<std::shared_ptr<SecretStore>> {
            return std::shared_ptr<SecretStore>(std::make_shared<SecretFileStore>(secretsFile));
        });
        createCatalogue();
    }
    void TearDown() override
    {
        qunsetenv("HF_TOKEN");
        HubAccessToken::setStoreFactory([] { return SecretStore::create(); });
    }

    // The hub in force for the catalogue, holding the model under its path and a copy to redirect to.
    void useHub(const FakeHub& hub)
    {
        hub.addFile(kHubFile, modelBody().toStdString());
        hub.addFile("ggerganov/whisper.cpp/moved.bin", modelBody().toStdString());
        qputenv(WhisperCppDownloadSource::baseUrlVariable, QByteArray::fromStdString(hub.url()));
    }

    // The secure hub's certificate trusted by the network layer, as a public one would be.
    static FakeHub& secureHub()
    {
        FakeHub& hub = FakeHub::secure();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QString::fromStdString(hub.certificate()));
        QSslConfiguration::setDefaultConfiguration(tls);
        return hub;
    }

    // What the download printed, captured only while it runs so that a failure below is still printed.
    QString downloadPrinting(SottovoxModel* row)
    {
        StdoutCapture output;
        download(row);
        return output.text();
    }

    QTemporaryDir secretFolder;
};

}

TEST_F(WhisperCppHubDownloadTest, TheTokenReachesTheHubsOwnOriginOnly)
{
    qputenv("HF_TOKEN", "secret-token");
    FakeHub& plain = FakeHub::shared();
    FakeHub& hub = secureHub();
    int generation = 0;
    for (const TokenOriginCase& c : tokenOriginCases(hub.port(), hub.secondPort(), plain.port())) {
        SCOPED_TRACE(c.name);
        plain.reset();
        hub.reset();
        useHub(plain);
        useHub(hub);
        EXPECT_EQ(WhisperCppDownloadSource::carriesToken(QUrl(QString::fromStdString(c.origin + kMovedPath))), c.carriesToken);
        hub.setRules({{"redirects", {{kHubPath, c.origin + kMovedPath}}}, {"generation", ++generation}});
        SottovoxModel* row = listed(kLargeV3);
        download(row);
        bool asked = false;
        for (const FakeHub* fake : {&plain, &hub}) {
            for (const nlohmann::json& request : fake->requests()) {
                const std::string authorization = request["headers"].value("Authorization", "");
                asked = asked || request["path"] == kHubPath;
                if (request["path"] == kHubPath) {
                    EXPECT_EQ(authorization, "Bearer secret-token");
                }
                if (request["path"] == kMovedPath) {
                    EXPECT_EQ(authorization, c.carriesToken ? "Bearer secret-token" : "");
                }
            }
        }
        EXPECT_TRUE(asked);
        if (row->isDownloaded())
            catalogue->deleteModel(row);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WhisperCppHubDownloadTest, ATokenThatHoldsALineBreakIsRefusedBeforeAnyRequest)
{
    FakeHub& hub = secureHub();
    useHub(hub);
    qputenv("HF_TOKEN", "abc\r\nX-Injected: yes");
    SottovoxModel* row = listed(kLargeV3);
    const QString printed = downloadPrinting(row);

    EXPECT_FALSE(row->isDownloaded());
    EXPECT_TRUE(printed.contains("HF_TOKEN holds a line break or another control character, which no request may "
                                       "carry. Set it again without it."))
        << printed.toStdString();
    EXPECT_TRUE(hub.requests().empty());
}

// A kept token that could not be read fails the download with the reason before any request, rather
// than the hub refusing a request sent without it.
TEST_F(WhisperCppHubDownloadTest, AKeptTokenThatCouldNotBeReadFailsTheDownloadWithTheReason)
{
    FakeHub& hub = secureHub();
    useHub(hub);
    QFile secrets(secretFolder.filePath("secrets.json"));
    ASSERT_TRUE(secrets.open(QIODevice::WriteOnly));
    secrets.write("{ not json");
    secrets.close();
    SottovoxModel* row = listed(kLargeV3);
    const QString printed = downloadPrinting(row);

    EXPECT_FALSE(row->isDownloaded());
    EXPECT_TRUE(printed.contains("The model hub token could not be read from the secret store: Cannot read " +
                                 secrets.fileName()))
        << printed.toStdString();
    EXPECT_TRUE(hub.requests().empty());
}

// A resumed transfer keeps its bytes only when the answer continues them: the range asked for, of the
// version first answered (sent as If-Range). Anything else starts the file afresh, once.
TEST_F(WhisperCppHubDownloadTest, AResumeThatDoesNotContinueTheFileStartsAfresh)
{
    const qint64 half = modelBody().size() / 2;
    struct Case {
        const char* name;
        nlohmann::json rules;
        std::vector<std::string> ranges;
    };
    const nlohmann::json drop = {{kHubPath, {half}}};
    const Case cases[] = {
        {"a range that starts elsewhere", {{"drops", drop}, {"rangestarts", {{kHubPath, {0}}}}},
         {"", "bytes=" + std::to_string(half) + "-", ""}},
        {"another version, If-Range ignored", {{"drops", drop}, {"changes", {{kHubPath, "ggerganov/whisper.cpp/moved.bin"}}},
                                               {"ignoreifrange", {kHubPath}}},
         {"", "bytes=" + std::to_string(half) + "-", ""}},
    };
    FakeHub& hub = FakeHub::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.reset();
        useHub(hub);
        hub.setRules(c.rules);
        SottovoxModel* row = listed(kLargeV3);
        download(row);
        EXPECT_TRUE(row->isDownloaded());
        EXPECT_EQ(readFile(modelPath("ggml-large-v3")), modelBody());
        // Only the model's own transfers: the catalogue may ask the hub other things meanwhile.
        std::vector<nlohmann::json> transfers;
        std::string asked;
        for (const nlohmann::json& request : hub.requests()) {
            asked += request["path"].get<std::string>() + " " + request["headers"].value("Range", "") + "\n";
            if (request["path"] == kHubPath)
                transfers.push_back(request);
        }
        std::vector<std::string> ranges;
        for (const nlohmann::json& request : transfers)
            ranges.push_back(request["headers"].value("Range", ""));
        EXPECT_EQ(ranges, c.ranges) << asked;
        ASSERT_GE(transfers.size(), 2u);
        EXPECT_NE(transfers[1]["headers"].value("If-Range", ""), "") << "the resumed request names the version it continues";
        catalogue->deleteModel(row);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// whisper.cpp lists no SHA-1 for the distilled models: the hub's listing at the revision the file's address
// names says what the file must hash to, and a listing that does not say so lets nothing be fetched.
TEST_F(WhisperCppHubDownloadTest, AModelWithoutAListedSha1IsCheckedAgainstTheHubsListing)
{
    const QString id = "whisper_cpp_distil_large_v3_5";
    const std::string file = "distil-whisper/distil-large-v3.5-ggml/ggml-model.bin";
    const std::string hubPath = "/distil-whisper/distil-large-v3.5-ggml/resolve/main/ggml-model.bin";
    const std::string listing = "/api/models/distil-whisper/distil-large-v3.5-ggml/tree/main";
    const QByteArray body = modelBody();
    const QString sha256 = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    const QString blob = QCryptographicHash::hash("blob " + QByteArray::number(body.size()) + '\0' + body, QCryptographicHash::Sha1).toHex();
    const QString source = "the hub's listing of distil-whisper/distil-large-v3.5-ggml at main";
    // An LFS entry's own oid hashes its pointer, never the file.
    const nlohmann::json pointerOnly = nlohmann::json::array(
        {{{"type", "file"}, {"oid", std::string(40, 'a')}, {"size", body.size()}, {"path", "ggml-model.bin"},
          {"lfs", {{"size", body.size()}, {"pointerSize", 134}}}}});
    const QString otherSha256(64, 'e');
    const QString otherBlob(40, 'e');
    struct Case {
        const char* name;
        nlohmann::json rules;
        QString error; // empty: the model is downloaded
        long fetches;
    };
    const Case cases[] = {
        {"LFS file matching lfs.oid", {{"lfs", {file}}}, "", 1},
        {"ordinary file matching its blob hash", nlohmann::json::object(), "", 1},
        {"LFS file with another lfs.oid", {{"lfs", {file}}, {"digests", {{file, otherSha256.toStdString()}}}},
         "Checksum mismatch for ggml-model.bin: got " + sha256 + ", expected " + otherSha256 + " (" + source + ")", 1},
        {"ordinary file with another blob hash", {{"digests", {{file, otherBlob.toStdString()}}}},
         "Git blob hash mismatch for ggml-model.bin: got " + blob + ", expected " + otherBlob + " (" + source + ")", 1},
        {"listing that fails", {{"statuses", {{listing, {500}}}}},
         "Could not check ggml-model.bin: " + source + " could not be read (it answered HTTP 500); try again", 0},
        {"LFS entry without lfs.oid", {{"listings", {{listing, pointerOnly}}}},
         "Could not check ggml-model.bin: " + source + " gives no digest for it", 0},
    };
    const QByteArray previous = ggmlBody(32);
    FakeHub& hub = FakeHub::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.reset();
        hub.addFile(file, body.toStdString());
        hub.setRules(c.rules);
        qputenv(WhisperCppDownloadSource::baseUrlVariable, QByteArray::fromStdString(hub.url()));
        writeFile(modelPath("ggml-distil-large-v3.5"), previous);
        SottovoxModel* row = listed(id);

        download(row);

        EXPECT_EQ(row->isDownloaded(), c.error.isEmpty());
        EXPECT_EQ(row->downloadError().value_or(QString()).toStdString(),
                  c.error.isEmpty() ? std::string() : ("Download failed: " + c.error).toStdString());
        EXPECT_EQ(readFile(modelPath("ggml-distil-large-v3.5")), c.error.isEmpty() ? body : previous);
        EXPECT_EQ(modelFolderEntries(), QStringList{"ggml-distil-large-v3.5.ggml"}) << "no temporary file is left";
        const std::vector<std::string> fetched = hub.requestedFiles();
        EXPECT_EQ(std::count(fetched.begin(), fetched.end(), hubPath), c.fetches);
        if (row->isDownloaded())
            catalogue->deleteModel(row);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
