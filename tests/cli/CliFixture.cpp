/*
 * Runs scrivora-cli as a child process and prepares what it works on: spoken media, folders, a
 * store and a model, all under one temporary home. A test either runs the child to its end with
 * cli(), or uses start(), follows the output with waitForLine() and collects the status with
 * waitForEnd(). Afterwards it inspects the results through contents(), jsonLines(), openStore()
 * and cliLog(). Most helpers report a problem as a non-fatal failure and still return, so callers
 * check what they get.
 */
#include "CliFixture.h"

#include "HangCeiling.h"
#include "SpeechFixture.h"
#include "TinyWhisperModel.h"

#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QStringList sentences = {
    "Good morning. The meeting starts now.",
    "The weather is fine today.",
    "Please send the report by Friday.",
    "We will meet again next week.",
    "The train leaves at nine in the morning.",
    "Thank you all for coming today.",
};

} // namespace

CliFixture::CliFixture() : m_savedTmp(qgetenv("TMPDIR"))
{
    // The folder is made before TMPDIR names it, so a child never starts with a temporary folder
    // that does not exist.
    QDir().mkpath(tmp());
    qputenv("TMPDIR", QFile::encodeName(tmp()));
}

CliFixture::~CliFixture()
{
    // A null value means TMPDIR was not set before, which differs from set but empty, so it is
    // removed rather than set to nothing.
    if (m_savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_savedTmp);
}

CliFixture::Run CliFixture::cli(const QStringList& arguments, const QString& workingFolder,
                                const QString& standardInput)
{
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(SCRIVORA_CLI), arguments);
    if (!standardInput.isEmpty()) {
        QFile piped(standardInput);
        EXPECT_TRUE(piped.open(QIODevice::ReadOnly)) << standardInput.toStdString();
        process.write(piped.readAll());
    }
    // Data already written is still delivered before the pipe closes. Without the close, a child
    // that reads its input to the end would wait until the ceiling.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(hangCeilingMs)) << arguments.join(' ').toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The caller owns the process and has to keep it: destroying a QProcess that is still running
// kills the child.
std::unique_ptr<QProcess> CliFixture::start(const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral(SCRIVORA_CLI), arguments);
    process->closeWriteChannel();
    EXPECT_TRUE(process->waitForStarted(hangCeilingMs));
    return process;
}

QString CliFixture::waitForLine(QProcess& process, const std::function<bool(const QJsonObject&)>& match,
                                QStringList* seen)
{
    // One deadline covers the whole wait, so a child that keeps printing lines that do not match
    // cannot extend it.
    QDeadlineTimer deadline(hangCeilingMs);
    while (!deadline.hasExpired()) {
        // Buffered lines are used up before the state is looked at, so those a child printed just
        // before it ended are still matched.
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (seen)
                seen->append(line);
            // A line that is not a JSON object reaches match as an empty object, so match has to
            // cope with absent keys.
            if (match(QJsonDocument::fromJson(line.toUtf8()).object()))
                return line;
        }
        if (process.state() == QProcess::NotRunning)
            return {};
        process.waitForReadyRead(100);
    }
    return {};
}

int CliFixture::waitForEnd(QProcess& process)
{
    EXPECT_TRUE(process.waitForFinished(hangCeilingMs));
    // The exit code means nothing after a crash, so -1 stands for one and cannot be taken for a
    // real status.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString CliFixture::speech(const QString& path, const QString& sentence)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const Status failed = SpeechFixture::speak(path, sentence);
    EXPECT_FALSE(failed) << (failed ? failed->description.toStdString() : std::string());
    return path;
}

QStringList CliFixture::speechFiles(const QString& into, int count)
{
    QStringList paths;
    // The sentences repeat after six files: index 6 speaks the same one as index 0.
    for (int i = 0; i < count; ++i)
        paths.append(speech(QDir(into).filePath(QString("%1.wav").arg(i)), sentences[i % sentences.size()]));
    return paths;
}

QString CliFixture::longSpeech(const QString& sentence)
{
    const QString path = QFileInfo(sentence).dir().filePath("long.wav");
    QProcess sox;
    sox.start("sox", {sentence, path, "repeat", "40"});
    // If sox cannot be started, waitForFinished() returns false and the exit code is not
    // consulted.
    const bool made = sox.waitForFinished(hangCeilingMs) && sox.exitCode() == 0;
    EXPECT_TRUE(made) << sox.readAllStandardError().toStdString();
    return made ? path : QString();
}

QString CliFixture::folder(const QString& relative) const
{
    const QString path = QDir(home.path()).filePath(relative);
    QDir().mkpath(path);
    return path;
}

QMap<QString, QByteArray> CliFixture::contents(const QString& root)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included, so a leftover dot file shows up when two folders are compared.
    QDirIterator walk(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

QList<QJsonObject> CliFixture::jsonLines(const QString& text)
{
    QList<QJsonObject> objects;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        // A line that does not parse fails the test but still adds an empty object, which keeps
        // one entry for each non-empty line.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        objects.append(document.object());
    }
    return objects;
}

std::unique_ptr<ModelContext> CliFixture::openStore() const
{
    QDir().mkpath(home.dataHome() + "/Quillmark");
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(home.dataHome() + "/Quillmark/default.store");
    EXPECT_TRUE(opened.ok()) << (opened ? std::string() : opened.error().description.toStdString());
    // Callers have to check for null, as a failed open does not stop the test here.
    return opened ? std::move(opened.value()) : nullptr;
}

QString CliFixture::cliLog()
{
    const Result<QString> folder = FileUtils::appSupportSubdirectory("log");
    QFile log(folder ? QDir(folder.value()).filePath("cli.log") : QString());
    // A log that cannot be opened reads the same as an empty one, so finding no text does not
    // prove that a run logged nothing.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// A failed ASSERT returns only from this function. The caller has to check for fatal failures
// itself, or the test goes on without the model.
void CliFixture::installTinyWhisperModel()
{
    const Result<QString> models = FileUtils::appSupportSubdirectory("whisper-cpp-model");
    ASSERT_TRUE(models.ok());
    // The file comes before the row, so a failed write leaves no row for a model that is not
    // there.
    const Status written = TinyWhisperModel::write(models.value() + "/ggml-large-v3.ggml");
    ASSERT_FALSE(written) << written->description.toStdString();
    const std::unique_ptr<ModelContext> store = openStore();
    ASSERT_TRUE(store);
    store->insert(new SottovoxModel("whisper_cpp_large_v3", "Whisper Large V3", "3.1 GB", std::nullopt, "ggml-large-v3",
                                    true, QDateTime::currentDateTime(), ModelType::whisperCpp));
    ASSERT_FALSE(store->save());
}
