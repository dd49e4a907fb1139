// Whole runs of scrivora-cli on real PocketSphinx, ffmpeg, yt-dlp and whisper.cpp with a generated model.
#include "CliFixture.h"
#include "DiskFiles.h"
#include "ExpectedFile.h"
#include "ExportSheetFiles.h"

#include "FolderHttpServer.h"
#include "TinyWhisperModel.h"

#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "model/SystemSetting.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <QDir>
#include <QFile>
#include <QHashSeed>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

const QStringList allFormats = {"txt", "srt", "vtt", "json", "csv", "md", "pdf", "docx"};

std::optional<ExportFormat> formatOf(const QString& extension)
{
    const std::pair<const char*, ExportFormat> formats[] = {
        {"txt", ExportFormat::plainText}, {"srt", ExportFormat::srt}, {"vtt", ExportFormat::vtt},
        {"json", ExportFormat::json},     {"csv", ExportFormat::csv}, {"md", ExportFormat::markdown},
        {"pdf", ExportFormat::pdf},       {"docx", ExportFormat::docx}};
    for (const auto& [name, format] : formats)
        if (extension == QLatin1String(name))
            return format;
    return std::nullopt;
}

// Subtitles that name speakers are compared with checked-in files, which show the forms players read.
bool isSubtitle(const QString& extension)
{
    return extension == QLatin1String("srt") || extension == QLatin1String("vtt");
}

// Each export option set the sheet offers, written by the command line and saved by the window's export
// sheet over the job the command line left in the library.
struct ExportCase {
    const char* name;
    QStringList options;
    ExportOptions sheet;
};

class CliExports : public CliFixture, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(CliExports, EqualTheExportSheetsFilesForTheLibraryJob)
{
    const QString media = speech(folder("media") + "/Interview one.wav", "Good morning. The meeting starts now.");
    const QString out = folder("out");
    // Qt orders a PDF's fonts by a hash seeded at random in each process; both writers take the fixed seed.
    qputenv("QT_HASH_SEED", "0");
    QHashSeed::setDeterministicGlobalSeed();
    const Run run = cli(QStringList{"transcribe", "--engine", "pocketsphinx", "--into-library", "--format",
                                    allFormats.join(','), "--out", out, media}
                        + GetParam().options);
    qunsetenv("QT_HASH_SEED");
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::unique_ptr<ModelContext> store = openStore();
    ASSERT_TRUE(store);
    const QList<TranscribeJob*> jobs = store->fetchAll<TranscribeJob>().value();
    ASSERT_EQ(jobs.size(), 1);
    TranscribeJob* job = jobs.first();
    EXPECT_EQ(job->title(), "Interview one.wav");
    EXPECT_EQ(job->jobStatus(), JobStatus::completed);
    EXPECT_EQ(job->url(), QUrl::fromLocalFile(media));
    EXPECT_EQ(job->language(), "en");
    ASSERT_FALSE(job->orderedSegments().isEmpty());
    EXPECT_TRUE(job->orderedSegments().first()->text().contains("morning")) << job->orderedSegments().first()->text();

    if (GetParam().options.contains("--translate-to")) {
        EXPECT_EQ(job->translatedLanguage(), "es");
        for (const TranscribeSegment* segment : job->orderedSegments()) {
            EXPECT_FALSE(segment->translatedText().value_or("").isEmpty()) << segment->text();
            EXPECT_NE(segment->translatedText().value_or(""), segment->text());
        }
    }
    if (const qsizetype at = GetParam().options.indexOf("--max-line-length"); at >= 0) {
        const int limit = GetParam().options.value(at + 1).toInt();
        ASSERT_GT(job->orderedSegments().size(), 1);
        // The window's reflow counts a line's characters without its spaces.
        for (const TranscribeSegment* segment : job->orderedSegments())
            EXPECT_LE(QString(segment->text()).remove(QLatin1Char(' ')).size(), limit) << segment->text();
    }
    const QMap<QString, QByteArray> written = contents(out);
    ASSERT_EQ(written.size(), allFormats.size()) << QStringList(written.keys()).join(", ");
    const ExportSheetFiles sheet(job, folder("sheet"));
    for (const QString& extension : allFormats) {
        const QByteArray file = written.value("Interview one.wav." + extension);
        if (GetParam().sheet.showSpeakers && isSubtitle(extension)) {
            EXPECT_EQ(file, expectedFile(GetParam().name + QStringLiteral(".") + extension)) << extension.toStdString();
            continue;
        }
        const Result<QByteArray> expected = sheet.save(*formatOf(extension), GetParam().sheet);
        ASSERT_TRUE(expected.ok()) << expected.error().description;
        if (extension == QLatin1String("pdf"))
            EXPECT_EQ(withoutCreationDate(file), withoutCreationDate(expected.value()));
        else
            EXPECT_EQ(file, expected.value()) << extension.toStdString();
    }
}

ExportOptions sheetOptions(bool timestamps, bool milliseconds, bool speakers, TextExportMode mode,
                           LanguageExportMode language = LanguageExportMode::original)
{
    ExportOptions options;
    options.languageExportMode = language;
    options.showTimestamps = timestamps;
    options.showMilliseconds = milliseconds;
    options.showSpeakers = speakers;
    options.textExportMode = mode;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliExports,
    ::testing::Values(ExportCase{"Defaults", {}, sheetOptions(true, false, false, TextExportMode::full)},
                      ExportCase{"SegmentsWithMilliseconds",
                                 {"--text-mode", "segments", "--milliseconds", "--speaker-names"},
                                 sheetOptions(true, true, true, TextExportMode::segmented)},
                      ExportCase{"NoTimestamps", {"--no-timestamps", "--text-mode=segments"},
                                 sheetOptions(false, false, false, TextExportMode::segmented)},
                      ExportCase{"TranslatedOnDevice", {"--translate-to", "es"},
                                 sheetOptions(true, false, false, TextExportMode::full, LanguageExportMode::translated)},
                      ExportCase{"BothLanguagesInSegments",
                                 {"--translate-to=es", "--language-mode", "both", "--text-mode", "segments"},
                                 sheetOptions(true, false, false, TextExportMode::segmented, LanguageExportMode::both)},
                      ExportCase{"ReflowedLines", {"--max-line-length", "20"},
                                 sheetOptions(true, false, false, TextExportMode::full)}),
    [](const auto& entry) { return std::string(entry.param.name); });

// A run without --into-library leaves the library as it was and takes its converted audio with it.
TEST_F(CliFixture, RunOutsideTheLibraryLeavesNoJobOrAudioBehind)
{
    const QStringList media = speechFiles(folder("media"), 2);
    const Run run = cli({"transcribe", "--engine", "pocketsphinx", folder("media")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const QString& file : media)
        EXPECT_TRUE(QFileInfo::exists(file + ".txt")) << file;
    const std::unique_ptr<ModelContext> store = openStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->fetchAll<TranscribeJob>().value().isEmpty());
    EXPECT_EQ(QDir(home.dataHome() + "/Quillmark/data/audio").entryList(QDir::Files), QStringList());
}

TEST_F(CliFixture, TwoShardsTogetherEqualOneWholeRun)
{
    const QString media = folder("media");
    speechFiles(media, 5);
    const QString whole = folder("whole");
    const QString sharded = folder("sharded");
    ASSERT_EQ(cli({"transcribe", "--engine", "pocketsphinx", "--format", "txt,json", "--out", whole, media}).exitCode, 0);
    QList<QJsonObject> events;
    for (const QString shard : {"0/2", "1/2"}) {
        const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--format", "txt,json", "--out", sharded,
                             "--shard", shard, "--json", media});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        events += jsonLines(run.out);
    }
    EXPECT_EQ(contents(sharded), contents(whole));
    EXPECT_EQ(contents(whole).size(), 10);
    QStringList doneInputs;
    for (const QJsonObject& event : events)
        if (event.value("event") == "done")
            doneInputs.append(event.value("input").toString());
    EXPECT_EQ(doneInputs.size(), 5) << doneInputs.join(", ").toStdString();
    EXPECT_EQ(QSet<QString>(doneInputs.cbegin(), doneInputs.cend()).size(), 5);
}

// Files, folders with and without subfolders, and @LISTs, seen through which outputs a run skips.
TEST_F(CliFixture, InputsExpandFoldersListsAndSubfoldersInSortedOrder)
{
    const QString media = folder("media");
    for (const QString name : {"b.mp3", "a.wav", "notes.txt", "sub/c.ogg", "sub/deeper/d.flac"}) {
        QDir().mkpath(QFileInfo(media + "/" + name).absolutePath());
        for (const QString& path : {media + "/" + name, media + "/" + name + ".txt"}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QFile list(home.path() + "/list.txt");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(QString("\n%1/sub\r\n%1/a.wav\n").arg(media).toUtf8());
    list.close();
    const auto inputsOf = [](const Run& run) {
        QStringList inputs;
        for (const QJsonObject& event : jsonLines(run.out))
            if (event.value("event") == "skipped")
                inputs.append(event.value("input").toString());
        return inputs;
    };
    const QStringList arguments = {"transcribe", "--engine", "pocketsphinx", "--skip-existing", "--json"};

    const Run flat = cli(arguments + QStringList{media});
    EXPECT_EQ(inputsOf(flat), (QStringList{media + "/a.wav", media + "/b.mp3"})) << flat.out;
    const Run deep = cli(arguments + QStringList{"--recursive", media});
    EXPECT_EQ(inputsOf(deep), (QStringList{media + "/a.wav", media + "/b.mp3", media + "/sub/c.ogg",
                                           media + "/sub/deeper/d.flac"}));
    const Run listed = cli(arguments + QStringList{"@" + list.fileName(), media + "/notes.txt"});
    EXPECT_EQ(inputsOf(listed), (QStringList{media + "/a.wav", media + "/notes.txt", media + "/sub/c.ogg"}));
}

// An archive's years hold files of one name: under --out each lands in its own year's folder, made for it;
// --flat puts them side by side, where two would write one file, and is refused before any work.
TEST_F(CliFixture, OutKeepsTheInputFoldersLayoutUnlessFlat)
{
    const QString archive = folder("archive");
    for (const QString name : {"2019/interview.wav", "2020/interview.wav", "2020/spring/call.wav", "intro.wav"})
        speech(archive + "/" + name, "good morning");
    const QString out = folder("out");
    QDir().mkpath(out);
    const QStringList arguments = {"transcribe", "--engine", "pocketsphinx", "--recursive", "--out", out};

    const Run mirrored = cli(arguments + QStringList{archive});
    ASSERT_EQ(mirrored.exitCode, 0) << mirrored.err;
    EXPECT_EQ(contents(out).keys(), (QStringList{"2019/interview.wav.txt", "2020/interview.wav.txt",
                                                 "2020/spring/call.wav.txt", "intro.wav.txt"}));

    const Run flat = cli(arguments + QStringList{"--flat", archive});
    EXPECT_EQ(flat.exitCode, 2);
    EXPECT_TRUE(flat.err.contains("2019/interview.wav and " + archive + "/2020/interview.wav would both write "
                                  + out + "/interview.wav.txt"))
        << flat.err;
}

// Bad inputs fail alone, each named with its reason; the others are still done.
TEST_F(CliFixture, BadInputsFailAloneAndTheOthersAreDone)
{
    const QString media = folder("media");
    const QString good = speech(media + "/good.wav", "Please send the report by Friday.");
    QFile text(media + "/words.mp3");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not audio at all\n");
    text.close();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=black:s=64x64:d=1", media + "/silent.mp4"});
    ASSERT_TRUE(ffmpeg.waitForFinished(hangCeilingMs));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile unreadable(media + "/locked.wav");
    ASSERT_TRUE(QFile::copy(good, unreadable.fileName()));
    ASSERT_TRUE(unreadable.setPermissions({}));

    QFile empty(media + "/empty.wav");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    const Run run = cli({"transcribe", "--engine", "pocketsphinx", good, media + "/gone.wav", text.fileName(),
                         media + "/silent.mp4", empty.fileName()});

    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(QFileInfo::exists(good + ".txt"));
    const std::pair<const char*, const char*> reasons[] = {
        {"gone.wav", "no such file"},
        {"words.mp3", "not a media file: ffmpeg finds no audio or video in it"},
        {"silent.mp4", "it holds no sound: none of its streams is audio"},
        {"empty.wav", "the file is empty"},
    };
    for (const auto& [name, reason] : reasons) {
        EXPECT_TRUE(run.err.contains("scrivora-cli: " + media + "/" + name + ": " + reason + "\n")) << name << run.err;
        EXPECT_FALSE(QFileInfo::exists(media + "/" + name + ".txt")) << name;
    }
}

// A file cut short in a copy is transcribed as far as it goes, and the run says how much of it was heard.
// FLAC states its length in its header, so the description still gives the whole length.
TEST_F(CliFixture, ACutShortFileIsDoneWithAWarningOfHowMuchWasHeard)
{
    const QString media = folder("media");
    const QString spoken = speech(media + "/spoken.wav", "Please send the report by Friday. The meeting moves to Monday.");
    const QString whole = media + "/whole.flac";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", spoken, whole});
    ASSERT_TRUE(ffmpeg.waitForFinished(hangCeilingMs));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString cut = media + "/cut.flac";
    QFile copy(cut);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(bytes.left(bytes.size() / 3));
    copy.close();

    const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--json", whole, cut});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(QFileInfo::exists(cut + ".txt"));
    const QString wholeSeconds = QString::number(double(QFileInfo(spoken).size() - 44) / (16000 * 2), 'f', 1);
    const QRegularExpression warning("^only (\\d+\\.\\d) s of its " + QRegularExpression::escape(wholeSeconds)
                                     + " s could be heard; the rest is cut off or damaged$");
    QStringList warned;
    for (const QJsonObject& event : jsonLines(run.out))
        if (event.value("event") == "warning")
            warned.append(event.value("input").toString() + ": " + event.value("warning").toString());
    ASSERT_EQ(warned.size(), 1) << run.out;
    ASSERT_TRUE(warned[0].startsWith(cut + ": ")) << warned[0];
    const QRegularExpressionMatch told = warning.match(warned[0].mid(cut.size() + 2));
    ASSERT_TRUE(told.hasMatch()) << warned[0];
    EXPECT_LT(told.captured(1).toDouble(), wholeSeconds.toDouble() / 2);
    EXPECT_TRUE(run.err.contains("scrivora-cli: " + cut + ": warning: " + told.captured(0) + "\n")) << run.err;
}

// Web videos come through the app's yt-dlp download, here Debian's yt-dlp against a loopback server.
TEST_F(CliFixture, WebAddressesAreFetchedOrNamedWithTheirRefusal)
{
    for (const char* name : {"no_proxy", "NO_PROXY"})
        qputenv(name, "*");
    const QString served = folder("served");
    speech(served + "/lecture.wav", "The train leaves at nine in the morning.");
    FolderHttpServer server(served);
    ASSERT_TRUE(server.isServing());
    const QString out = folder("out");

    const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--out", out, "--json", server.url("lecture.wav"),
                         server.url("missing.wav")});

    EXPECT_EQ(run.exitCode, 1) << run.err;
    QStringList written;
    for (const QJsonObject& event : jsonLines(run.out))
        if (event.value("event") == "done")
            for (const QJsonValue& output : event.value("outputs").toArray())
                written.append(output.toString());
    ASSERT_EQ(written.size(), 1) << run.out;
    EXPECT_TRUE(QFileInfo(written.first()).fileName().startsWith("lecture")) << written.first();
    EXPECT_EQ(QFileInfo(written.first()).absolutePath(), out);
    EXPECT_TRUE(QFile(written.first()).size() > 0);
    EXPECT_TRUE(run.err.contains(server.url("missing.wav") + ": ")) << run.err;
}

// Piped, a plain line per event; on a terminal (here the pseudo-terminal of util-linux's script), bars
// redrawn in place and a line per finished file.
TEST_F(CliFixture, ProgressIsToldAsLinesWhenPipedAndAsBarsOnATerminal)
{
    const QString media = speech(folder("media") + "/talk.wav", "We will meet again next week.");
    const Run piped = cli({"transcribe", "--engine", "pocketsphinx", media});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const QStringList lines = piped.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << piped.out;
    EXPECT_EQ(lines.first(), "[1/1] " + media + ": started");
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("[1/1] " + media + ": done in ")) << piped.out;
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(": " + media + ".txt")) << piped.out;
    EXPECT_TRUE(lines.last().startsWith("finished: 1 done, 0 skipped, 0 failed in ")) << piped.out;

    QFile::remove(media + ".txt");
    const QString command = QString("'%1' transcribe --engine pocketsphinx '%2'").arg(SCRIVORA_CLI, media);
    QProcess script;
    script.start("script", {"--quiet", "--return", "--command", command, "/dev/null"});
    script.closeWriteChannel();
    ASSERT_TRUE(script.waitForFinished(hangCeilingMs));
    const QString shown = QString::fromUtf8(script.readAllStandardOutput());
    EXPECT_EQ(script.exitCode(), 0) << shown;
    EXPECT_TRUE(shown.contains("[1/1] talk.wav  ")) << shown;
    EXPECT_TRUE(shown.contains("\x1b[1A\x1b[2K")) << shown;
    EXPECT_TRUE(shown.contains("done " + media + " (")) << shown;
    EXPECT_TRUE(shown.contains("finished: 1 done")) << shown;
}

// Eight threads run all three files at once on a generated whisper.cpp model; each is transcribed and exported.
TEST_F(CliFixture, ThreadsRunSeveralFilesAtOnceOnWhisperCpp)
{
    installTinyWhisperModel();
    const QString media = folder("media");
    speechFiles(media, 3);
    const Run run = cli({"transcribe", "--engine", "whispercpp", "--model", "Whisper Large V3", "--language", "en",
                         "--threads", "8", "--format", "srt", "--json", media});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int running = 0, mostAtOnce = 0;
    for (const QJsonObject& event : jsonLines(run.out)) {
        if (event.value("event") == "started")
            mostAtOnce = std::max(mostAtOnce, ++running);
        if (event.value("event") == "done")
            --running;
    }
    EXPECT_EQ(mostAtOnce, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QFileInfo::exists(QString("%1/%2.wav.srt").arg(media).arg(i)));
}

// A run loads its model once, whether its files go one after another or side by side; whisper.cpp's own
// log line for each load of a model file is what counts.
TEST_F(CliFixture, ARunLoadsItsModelOnceForAllItsFiles)
{
    installTinyWhisperModel();
    const QString media = folder("media");
    speechFiles(media, 4);
    const QString loading = QStringLiteral("whisper_init_from_file_with_params_no_state: loading model from");
    for (const QString& threads : {QString("1"), QString("4")}) {
        SCOPED_TRACE(threads.toStdString() + " threads");
        const qsizetype before = cliLog().count(loading);
        const Run run = cli({"transcribe", "--engine", "whispercpp", "--model", "Whisper Large V3", "--language",
                             "en", "--threads", threads, "--out", folder("out" + threads), media});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(cliLog().count(loading) - before, 1) << cliLog();
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(QFileInfo::exists(QString("%1/%2.wav.txt").arg(folder("out" + threads)).arg(i)));
    }
}

// Seconds of speech in a 16 kHz mono 16-bit WAV as flite writes it.
double secondsOf(const QString& wav)
{
    return double(QFileInfo(wav).size() - 44) / (16000 * 2);
}

// Three sentences one after another; --offset and --duration pick the middle one. The job hears only that
// part, and its words carry the media's own times.
TEST_F(CliFixture, OffsetAndDurationTranscribeThatPartInTheMediasTimes)
{
    const QString media = folder("media");
    const QStringList parts = speechFiles(media + "/parts", 3);
    QProcess sox;
    sox.start("sox", parts + QStringList{media + "/talk.wav"});
    ASSERT_TRUE(sox.waitForFinished(hangCeilingMs));
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    const double from = secondsOf(parts[0]);
    const double to = from + secondsOf(parts[1]);

    const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--into-library", "--format", "json", "--offset",
                         QString::number(from, 'f', 3), "--duration", QString::number(to - from, 'f', 3),
                         media + "/talk.wav"});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::unique_ptr<ModelContext> store = openStore();
    ASSERT_TRUE(store);
    const QList<TranscribeJob*> jobs = store->fetchAll<TranscribeJob>().value();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first()->url(), QUrl::fromLocalFile(media + "/talk.wav"));
    QStringList heard;
    // The times are written to the millisecond, and a word ends on a 10 ms frame of the recogniser.
    const double slack = 0.011;
    for (const TranscribeSegment* segment : jobs.first()->orderedSegments())
        for (const TranscribeWord* word : segment->orderedWords()) {
            heard.append(word->word().trimmed().toLower());
            EXPECT_GE(word->start(), from - slack) << word->word();
            EXPECT_LE(word->end(), to + slack) << word->word();
        }
    EXPECT_TRUE(heard.contains("weather")) << heard.join(' ');
    EXPECT_FALSE(heard.contains("meeting")) << heard.join(' ');

    // The JSON export keeps its first fields and adds the times as numbers, the words and the language.
    QFile exported(media + "/talk.wav.json");
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QJsonArray cues = QJsonDocument::fromJson(exported.readAll()).array();
    ASSERT_FALSE(cues.isEmpty());
    QStringList written;
    for (const QJsonValue& value : cues) {
        const QJsonObject cue = value.toObject();
        EXPECT_EQ(cue.keys(), (QStringList{"end", "endSeconds", "id", "language", "start", "startSeconds", "text", "words"}));
        EXPECT_TRUE(cue.value("start").isString() && cue.value("end").isString());
        EXPECT_EQ(cue.value("language").toString(), "en");
        EXPECT_GE(cue.value("startSeconds").toDouble(), from - slack);
        EXPECT_LE(cue.value("endSeconds").toDouble(), to + slack);
        for (const QJsonValue& entry : cue.value("words").toArray()) {
            const QJsonObject word = entry.toObject();
            written.append(word.value("word").toString().toLower());
            EXPECT_GE(word.value("start").toDouble(), cue.value("startSeconds").toDouble() - slack);
            EXPECT_LE(word.value("end").toDouble(), cue.value("endSeconds").toDouble() + slack);
            EXPECT_TRUE(word.value("probability").isDouble());
        }
    }
    EXPECT_EQ(written, heard);

    const Run past = cli({"transcribe", "--engine", "pocketsphinx", "--offset", "600", media + "/talk.wav"});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_TRUE(past.err.contains(media + "/talk.wav: --offset 600.000 s starts past the end of its sound\n")) << past.err;
}

// --output-name names the one input's files in place of the media file's name.
TEST_F(CliFixture, OutputNameNamesTheOneInputsFiles)
{
    const QString media = speech(folder("media") + "/talk.wav", "Good morning. The meeting starts now.");
    const QString out = folder("out");
    const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--format", "txt,srt", "--out", out,
                         "--output-name", "minutes", media});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(contents(out).keys(), (QStringList{"minutes.srt", "minutes.txt"}));
    EXPECT_TRUE(contents(out).value("minutes.txt").contains("morning"));
}

// "-" reads the media from standard input: written in the current folder as "stdin", or as --output-name
// says; an empty input fails alone.
TEST_F(CliFixture, AudioOnStandardInputIsTranscribed)
{
    const QString media = speech(folder("media") + "/talk.wav", "Good morning. The meeting starts now.");
    const QString work = folder("work");

    const Run piped = cli({"transcribe", "--engine", "pocketsphinx", "-"}, work, media);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const Run named = cli({"transcribe", "--engine", "pocketsphinx", "--format", "srt", "--output-name", "talk", "-"},
                          work, media);
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(contents(work).keys(), (QStringList{"stdin.txt", "talk.srt"}));
    EXPECT_TRUE(contents(work).value("stdin.txt").contains("morning"));

    QFile empty(home.path() + "/empty");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const Run nothing = cli({"transcribe", "--engine", "pocketsphinx", "--output-name", "nothing", "-"}, work,
                            empty.fileName());
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_TRUE(nothing.err.contains("scrivora-cli: -: the file is empty\n")) << nothing.err;
    EXPECT_FALSE(QFileInfo::exists(work + "/nothing.txt"));
}

// --no-gpu keeps whisper.cpp on the processor, as the job's device text says, and leaves the settings as they were.
TEST_F(CliFixture, NoGpuRunsOnTheProcessor)
{
    installTinyWhisperModel();
    const QString media = speech(folder("media") + "/talk.wav", "Good morning.");
    const Run run = cli({"transcribe", "--engine", "whispercpp", "--model", "Whisper Large V3", "--language", "en",
                         "--into-library", "--no-gpu", media});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::unique_ptr<ModelContext> store = openStore();
    ASSERT_TRUE(store);
    const QList<TranscribeJob*> jobs = store->fetchAll<TranscribeJob>().value();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first()->computeDevice().value_or(""), "the processor (the settings keep it on the processor)");
    const QList<SystemSetting*> settings = store->fetchAll<SystemSetting>().value();
    ASSERT_EQ(settings.size(), 1);
    EXPECT_NE(settings.first()->useGPUWhisperCpp(), std::optional<bool>(false));
}

// A whisper.cpp model file of the user's, none of the catalogue's, runs as a downloaded one does; one cut
// short is refused as a download cut short is.
TEST_F(CliFixture, AModelFileOutsideTheCatalogueIsCheckedAndRun)
{
    const QString model = folder("models") + "/ggml-mine.bin";
    const Status written = TinyWhisperModel::write(model);
    ASSERT_FALSE(written) << written->description.toStdString();
    const QString media = speech(folder("media") + "/talk.wav", "Good morning.");

    const Run run = cli({"transcribe", "--model-file", model, "--language", "en", "--format", "srt", media});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(QFile(media + ".srt").size() > 0);
    QFile file(model);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    const Run cut = cli({"transcribe", "--model-file", model, media});
    EXPECT_EQ(cut.exitCode, 2);
    EXPECT_TRUE(cut.err.contains("--model-file " + model + ": ggml-mine.bin is not a whole whisper.cpp model: ")) << cut.err;
}

// --split-on-word packs whole words into cues of at most N characters, spaces counted, each cue as full as the
// next word lets it be, whatever the punctuation; the words themselves are all kept, in order.
TEST_F(CliFixture, SplitOnWordFillsCuesUpToTheLengthWithWholeWords)
{
    const QString media = speech(folder("media") + "/talk.wav",
                                 "Good morning. The meeting starts now. Please send the report by Friday.");
    const Run plain = cli({"transcribe", "--engine", "pocketsphinx", "--text-mode", "segments", "--no-timestamps",
                           "--format", "txt", media});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    QFile heard(media + ".txt");
    ASSERT_TRUE(heard.open(QIODevice::ReadOnly));
    // The text export's first line is the job's title.
    const QStringList words = QString::fromUtf8(heard.readAll()).section('\n', 1).simplified().split(' ');
    ASSERT_GT(words.join(' ').size(), 40) << words.join(' ');

    const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--into-library", "--max-line-length", "20",
                         "--split-on-word", media});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::unique_ptr<ModelContext> store = openStore();
    ASSERT_TRUE(store);
    const QList<TranscribeJob*> jobs = store->fetchAll<TranscribeJob>().value();
    ASSERT_EQ(jobs.size(), 1);
    const QList<TranscribeSegment*> cues = jobs.first()->orderedSegments();
    QStringList kept;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const QString text = cues[i]->text();
        EXPECT_LE(text.size(), 20) << text;
        if (i + 1 < cues.size())
            EXPECT_GT(text.size() + 1 + cues[i + 1]->text().section(' ', 0, 0).size(), 20)
                << text << " | " << cues[i + 1]->text();
        kept += text.split(' ');
    }
    EXPECT_EQ(kept, words);
}

} // namespace
