// Many scrivora-cli processes on one library at the same moment, on a store that exists and on one that does
// not yet: every run ends well, every job a run reports done is in the store with its transcript, and the runs
// share one settings record.
#include "CliFixture.h"

#include "model/ModelContext.h"
#include "model/SystemSetting.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace {

constexpr int processes = 8;
constexpr int rounds = 20;

struct StoreCase {
    const char* name;
    bool storeExists;
};

class CliManyAtOnce : public CliFixture, public ::testing::WithParamInterface<StoreCase> {
protected:
    QString storeFile() const { return home.dataHome() + "/Quillmark/default.store"; }

    void removeStore() const
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(storeFile() + QLatin1String(suffix));
    }

    qsizetype storedSettings() const
    {
        const std::unique_ptr<ModelContext> store = openStore();
        return store ? store->fetchAll<SystemSetting>().value().size() : -1;
    }

    // Job ids by title, with the titles of jobs stored without a transcript.
    std::pair<QMultiMap<QString, QString>, QStringList> storedJobs() const
    {
        const std::unique_ptr<ModelContext> store = openStore();
        std::pair<QMultiMap<QString, QString>, QStringList> found;
        if (!store)
            return found;
        for (TranscribeJob* job : store->fetchJobs().value()) {
            found.first.insert(job->title(), job->id());
            if (job->orderedSegments().isEmpty())
                found.second.append(job->title());
        }
        return found;
    }
};

TEST_P(CliManyAtOnce, EveryJobReportedDoneIsInTheStore)
{
    const QStringList media = speechFiles(folder("media"), processes);
    if (GetParam().storeExists)
        openStore();
    int expectedEach = 0;
    for (int round = 0; round < rounds; ++round) {
        if (!GetParam().storeExists) {
            removeStore();
            expectedEach = 0;
        }
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int index = 0; index < processes; ++index)
            runs.push_back(start({"transcribe", "--engine", "pocketsphinx", "--into-library", "--json", "--out",
                                  folder(QString("out/%1").arg(index)), media[index]}));
        std::vector<int> statuses;
        for (const std::unique_ptr<QProcess>& run : runs)
            statuses.push_back(waitForEnd(*run));
        for (int index = 0; index < processes; ++index) {
            const QString out = QString::fromUtf8(runs[index]->readAllStandardOutput());
            const QString err = QString::fromUtf8(runs[index]->readAllStandardError());
            ASSERT_EQ(statuses[index], 0) << "round " << round << ", process " << index << ": " << err;
            int done = 0;
            for (const QJsonObject& line : jsonLines(out))
                done += line.value("event").toString() == QLatin1String("done") ? 1 : 0;
            ASSERT_EQ(done, 1) << "round " << round << ", process " << index << ": " << out;
        }
        ++expectedEach;
        const auto [jobs, withoutTranscript] = storedJobs();
        EXPECT_EQ(withoutTranscript, QStringList()) << "round " << round;
        for (const QString& path : media) {
            const QString title = QFileInfo(path).fileName();
            ASSERT_EQ(jobs.count(title), expectedEach) << "round " << round << ": jobs of " << title;
        }
        ASSERT_EQ(jobs.size(), processes * expectedEach) << "round " << round;
        // Runs that start on a new store at once agree on one settings record.
        ASSERT_EQ(storedSettings(), 1) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, CliManyAtOnce,
                         ::testing::Values(StoreCase{"New", false}, StoreCase{"Existing", true}),
                         [](const auto& entry) { return std::string(entry.param.name); });

} // namespace
