// What scrivora-cli refuses before any work: usage errors and runs that cannot work, each with status 2,
// a sentence naming the cause, and nothing written.
#include "CliFixture.h"

#include "cli/InputList.h"
#include "model/ModelContext.h"
#include "model/SqliteDatabase.h"
#include "model/TranscribeJob.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

struct Refusal {
    const char* name;
    QStringList arguments; // "MEDIA" stands for a spoken file, "OUT" for an empty folder
    const char* says;
};

class CliRefusal : public CliFixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CliRefusal, RefusesBeforeAnyWorkWithStatus2)
{
    const QString media = speech(folder("media") + "/talk.wav", "Good morning.");
    speech(folder("other") + "/talk.wav", "Good evening.");
    const QString out = folder("out");
    QFile plainFile(home.path() + "/plain.txt");
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    QStringList arguments;
    for (QString argument : GetParam().arguments)
        arguments.append(argument.replace("MEDIA", media).replace("OUT", out).replace("HOME", home.path()));

    const Run run = cli(arguments, home.path());

    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(run.err.contains(QLatin1String(GetParam().says))) << run.err;
    EXPECT_TRUE(run.out.isEmpty()) << run.out;
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(folder("media")).entryList(QDir::Files), QStringList{"talk.wav"});
    if (const std::unique_ptr<ModelContext> store = openStore(); store && store->fetchAll<TranscribeJob>()) {
        EXPECT_TRUE(store->fetchAll<TranscribeJob>().value().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefusal,
    ::testing::Values(
        Refusal{"UnknownCommand", {"convert", "MEDIA"}, "unknown command \"convert\""},
        Refusal{"NoInput", {"transcribe"}, "no input given"},
        Refusal{"UnknownOption", {"transcribe", "--colour", "MEDIA"}, "unknown option --colour"},
        Refusal{"FlagWithValue", {"transcribe", "--json=yes", "MEDIA"}, "--json takes no value"},
        Refusal{"MissingValue", {"transcribe", "MEDIA", "--model"}, "--model needs a value"},
        Refusal{"UnknownEngine", {"transcribe", "--engine", "vosk", "MEDIA"}, "unknown engine \"vosk\""},
        Refusal{"UnknownFormat", {"transcribe", "--format", "txt,doc", "MEDIA"}, "unknown format \"doc\""},
        Refusal{"UnknownTextMode", {"transcribe", "--text-mode=wide", "MEDIA"}, "neither text nor segments"},
        Refusal{"NoThreads", {"transcribe", "--threads", "0", "MEDIA"}, "--threads must be a whole number from 1 to 512"},
        Refusal{"TooManyThreads", {"transcribe", "--threads=513", "MEDIA"}, "from 1 to 512"},
        Refusal{"ThreadsNotNumber", {"transcribe", "--threads", "four", "MEDIA"}, "from 1 to 512"},
        Refusal{"ShardPastEnd", {"transcribe", "--shard", "2/2", "MEDIA"}, "part 2 of 2 is out of range"},
        Refusal{"ShardOfNone", {"transcribe", "--shard", "0/0", "MEDIA"}, "out of range"},
        Refusal{"ShardNotPair", {"transcribe", "--shard", "1", "MEDIA"}, "is not K/N"},
        Refusal{"ShardNegative", {"transcribe", "--shard=-1/2", "MEDIA"}, "is not K/N"},
        Refusal{"UnknownModel", {"transcribe", "--model", "huge", "MEDIA"}, "unknown model \"huge\""},
        Refusal{"ModelNotDownloaded", {"transcribe", "--model", "whisper_cpp_large_v3", "MEDIA"},
                "is not downloaded; get it with: scrivora-cli models download whisper_cpp_large_v3"},
        Refusal{"ModelOfOtherEngine", {"transcribe", "--engine", "whispercpp", "--model", "apple_on_device", "MEDIA"},
                "is not a model of the whispercpp engine"},
        Refusal{"NoModelForEngine", {"transcribe", "--engine", "parakeet", "MEDIA"},
                "no downloaded model for the parakeet engine"},
        Refusal{"LanguageNotOffered", {"transcribe", "--engine", "pocketsphinx", "--language", "de", "MEDIA"},
                "does not offer the language \"de\""},
        Refusal{"UnknownTask", {"transcribe", "--task", "summarise", "MEDIA"}, "neither transcribe nor translate"},
        Refusal{"TranslateTaskWithoutWhisper", {"transcribe", "--engine", "pocketsphinx", "--task", "translate", "MEDIA"},
                "--task translate needs a Whisper model"},
        Refusal{"UnknownDiariser", {"transcribe", "--speakers=later", "MEDIA"}, "neither online nor offline"},
        Refusal{"OfflineDiariser", {"transcribe", "--engine", "pocketsphinx", "--speakers", "offline", "MEDIA"},
                "the app has no offline diarisation to run"},
        Refusal{"UnknownTranslationTarget", {"transcribe", "--engine", "pocketsphinx", "--translate-to", "xx", "MEDIA"},
                "\"xx\" is not a language the translation engine offers"},
        Refusal{"TranslationIntoTheSpokenLanguage",
                {"transcribe", "--engine", "pocketsphinx", "--language", "en", "--translate-to", "en", "MEDIA"},
                "the speech is already in \"en\""},
        Refusal{"UnknownLanguageMode", {"transcribe", "--language-mode", "mixed", "MEDIA"},
                "is not original, translated or both"},
        Refusal{"LineTooShort", {"transcribe", "--max-line-length", "5", "MEDIA"},
                "--max-line-length must be a whole number from 20 to 120"},
        Refusal{"LineNotNumber", {"transcribe", "--max-line-length=wide", "MEDIA"}, "from 20 to 120"},
        Refusal{"OffsetNotSeconds", {"transcribe", "--offset", "1:30", "MEDIA"},
                "--offset: \"1:30\" is not a number of seconds"},
        Refusal{"OffsetNegative", {"transcribe", "--offset=-2", "MEDIA"}, "is not a number of seconds"},
        Refusal{"DurationZero", {"transcribe", "--duration", "0", "MEDIA"},
                "--duration: \"0\" is not a positive number of seconds"},
        Refusal{"NoGpuWithValue", {"transcribe", "--no-gpu=yes", "MEDIA"}, "--no-gpu takes no value"},
        Refusal{"OutputNameOfTwoInputs", {"transcribe", "--output-name", "minutes", "MEDIA", "HOME/other/talk.wav"},
                "--output-name names the files of one input; this run has 2"},
        Refusal{"OutputNameOfAFolder", {"transcribe", "--output-name", "minutes", "--recursive", "HOME"},
                "--output-name names the files of one input; this run has 2"},
        Refusal{"OutputNameWithAFolder", {"transcribe", "--output-name", "notes/minutes", "MEDIA"},
                "\"notes/minutes\" is not a file name; --out chooses the folder"},
        Refusal{"StandardInputTwice", {"transcribe", "-", "-"}, "- is given twice"},
        Refusal{"StandardInputIntoLibrary", {"transcribe", "--into-library", "-"},
                "- cannot go --into-library"},
        Refusal{"ModelFileMissing", {"transcribe", "--model-file", "HOME/ggml-mine.bin", "MEDIA"},
                "/ggml-mine.bin: no such file"},
        Refusal{"ModelFileEmpty", {"transcribe", "--model-file", "HOME/plain.txt", "MEDIA"},
                "/plain.txt: plain.txt is not a whole whisper.cpp model"},
        Refusal{"ModelFileOfAudio", {"transcribe", "--model-file", "MEDIA", "MEDIA"},
                "/talk.wav: talk.wav is not a whole whisper.cpp model"},
        Refusal{"ModelFileAndModel", {"transcribe", "--model-file", "MEDIA", "--model", "apple_on_device", "MEDIA"},
                "--model-file and --model each name the model"},
        Refusal{"ModelFileOnOtherEngine", {"transcribe", "--engine", "pocketsphinx", "--model-file", "MEDIA", "MEDIA"},
                "--model-file takes a whisper.cpp model, which the pocketsphinx engine cannot run"},
        Refusal{"MaxCpsWithoutFixTiming", {"transcribe", "--max-cps", "15", "MEDIA"},
                "--max-cps is a rule of --fix-timing, which is not given"},
        Refusal{"MaxLinesOutOfRange", {"transcribe", "--fix-timing", "--max-lines", "9", "MEDIA"},
                "--max-lines must be a whole number from 1 to 4"},
        Refusal{"MaxCpsNotNumber", {"transcribe", "--fix-timing", "--max-cps=fast", "MEDIA"},
                "--max-cps must be a number of characters a second from 5 to 40"},
        Refusal{"ShiftInSeconds", {"transcribe", "--shift-ms", "1.5", "MEDIA"},
                "--shift-ms: \"1.5\" is not a whole number of milliseconds"},
        Refusal{"FixTimingWithValue", {"transcribe", "--fix-timing=yes", "MEDIA"}, "--fix-timing takes no value"},
        Refusal{"SplitOnWordWithoutLength", {"transcribe", "--split-on-word", "MEDIA"},
                "--split-on-word needs --max-line-length N"},
        Refusal{"OutMissing", {"transcribe", "--out", "HOME/nowhere", "MEDIA"}, "nowhere does not exist"},
        Refusal{"OutIsFile", {"transcribe", "--out", "HOME/plain.txt", "MEDIA"}, "is not a folder"},
        Refusal{"SameOutputTwice", {"transcribe", "--out", "OUT", "MEDIA", "HOME/other/talk.wav"},
                "would both write"},
        Refusal{"InputTwice", {"transcribe", "MEDIA", "MEDIA"}, "is given twice"},
        Refusal{"FlatWithoutOut", {"transcribe", "--flat", "MEDIA"}, "--flat needs --out"},
        Refusal{"ListMissing", {"transcribe", "@HOME/no-list.txt"}, "the list cannot be read"},
        Refusal{"NotWebAddress", {"transcribe", "ftp://127.0.0.1/talk.wav"}, "only http and https"},
        Refusal{"ModelsWithoutAction", {"models"}, "no models command given"},
        Refusal{"ModelsUnknownAction", {"models", "fetch", "tiny"}, "models takes list, download NAME or delete NAME"},
        Refusal{"ModelsUnknownName", {"models", "download", "huge"}, "unknown model \"huge\""}),
    [](const auto& entry) { return std::string(entry.param.name); });

// A library store that cannot be opened refuses every command before any work, with a sentence rather than the
// database's own message, and is left as it was.
TEST_F(CliFixture, RefusesAStoreThatCannotBeOpenedWithASentence)
{
    const QString media = speech(folder("media") + "/talk.wav", "Good morning.");
    const QString store = home.dataHome() + "/Quillmark/default.store";
    struct Damage {
        const char* name;
        std::function<void()> make;
        const char* says;
    };
    const Damage damages[] = {
        {"not a store",
         [&] {
             QDir().mkpath(QFileInfo(store).path());
             QFile file(store);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(8192, 'x'));
         },
         "cannot be opened: the file is not a Scrivora store."},
        {"another version",
         [&] {
             openStore();
             auto database = SqliteDatabase::open(store);
             ASSERT_TRUE(database.ok());
             ASSERT_FALSE(database.value()->execute("UPDATE StoreMetadata SET value = '9.0.0' WHERE key = 'schemaVersion'"));
         },
         "cannot be opened: The store has schema version \"9.0.0\"; this program reads version 1.0.0."},
    };
    for (const Damage& damage : damages) {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(store + QLatin1String(suffix));
        damage.make();
        ASSERT_TRUE(QFileInfo::exists(store)) << damage.name;
        const QByteArray before = contents(home.dataHome() + "/Quillmark").value("default.store");
        for (const QStringList& arguments :
             {QStringList{"transcribe", "--engine", "pocketsphinx", "--into-library", media}, QStringList{"models", "list"}}) {
            const Run run = cli(arguments);
            EXPECT_EQ(run.exitCode, 2) << damage.name << ": " << run.err;
            EXPECT_EQ(run.err, "scrivora-cli: The app's store (" + store + ") " + damage.says + "\n") << damage.name;
            EXPECT_TRUE(run.out.isEmpty()) << run.out;
        }
        EXPECT_EQ(contents(home.dataHome() + "/Quillmark").value("default.store"), before) << damage.name;
    }
}

// A folder nobody may write to, checked by the kernel as the run will find it; root writes anywhere, so
// there the folder is one on a read-only mount when the machine has one.
TEST_F(CliFixture, RefusesAReadOnlyOutputFolder)
{
    const QString media = speech(folder("media") + "/talk.wav", "Good morning.");
    QString readOnly = folder("locked");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (::access(QFile::encodeName(readOnly).constData(), W_OK) == 0) {
        readOnly = QStringLiteral("/proc/self");
        if (::access("/proc/self", W_OK) == 0)
            GTEST_SKIP() << "every folder is writable to this user";
    }
    const Run run = cli({"transcribe", "--out", readOnly, media});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(readOnly + " is not writable")) << run.err;
}

TEST_F(CliFixture, HelpIsPrintedForEachCommand)
{
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"transcribe", "--help"},
                                        QStringList{"models", "--help"}}) {
        const Run run = cli(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments.join(' ');
        EXPECT_TRUE(run.out.startsWith("usage: scrivora-cli")) << run.out;
        EXPECT_TRUE(run.err.isEmpty()) << run.err;
    }
    const Run bare = cli({});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_TRUE(bare.err.startsWith("usage: scrivora-cli")) << bare.err;
    EXPECT_TRUE(bare.err.contains("transcribe [OPTIONS] INPUT...")) << bare.err;
}

// The command line runs the job code without the window's views.
TEST_F(CliFixture, LinksNoQml)
{
    QProcess ldd;
    ldd.start("ldd", {QStringLiteral(SCRIVORA_CLI)});
    ASSERT_TRUE(ldd.waitForFinished(hangCeilingMs));
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    ASSERT_TRUE(libraries.contains("libQt6Core")) << libraries;
    EXPECT_FALSE(libraries.contains("libQt6Qml")) << libraries;
    EXPECT_FALSE(libraries.contains("libQt6Quick")) << libraries;
}

// Every split of every list: the shards, in order, are the list, each item in exactly one.
TEST(InputShards, PartitionTheSortedListInOrder)
{
    for (int count = 0; count <= 13; ++count) {
        QList<Input> sorted;
        for (int i = 0; i < count; ++i)
            sorted.append({QString("/media/%1.wav").arg(i, 2, 10, QChar('0')), false});
        for (int parts = 1; parts <= 5; ++parts) {
            QList<Input> joined;
            qsizetype smallest = count, largest = 0;
            for (int part = 0; part < parts; ++part) {
                const QList<Input> shard = InputList::shard(sorted, {part, parts});
                smallest = std::min(smallest, shard.size());
                largest = std::max(largest, shard.size());
                joined += shard;
            }
            EXPECT_EQ(joined, sorted) << count << " items in " << parts << " parts";
            EXPECT_LE(largest - smallest, 1) << count << " items in " << parts << " parts";
        }
    }
}

} // namespace
