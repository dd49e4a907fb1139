/*
 * Runs the installed programs as a user would and checks what they print, load and store, together
 * with the desktop, AppStream, manual page and completion files laid down beside them. A suite
 * makes one install that its tests share through static members, while each test has a home folder
 * of its own. For the manual pages and completions the reference is the programs' own --help
 * output, read when the test runs, so no list of options is kept here. Most programs go through
 * runProgram, which waits for their end; the transcription test drives its own QProcess because it
 * must watch the store while the app is still running.
 */
#include "HangCeiling.h"
#include "HelpText.h"
#include "PrivateHome.h"
#include "ProgramRun.h"
#include "SpeechFixture.h"
#include "StoreQuery.h"

#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/MediaFileTypes.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTest>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Every object the loader starts, from LD_DEBUG=files output.
QStringList loadedObjects(const QByteArray& debugOutput)
{
    QStringList objects;
    // The loader writes one "calling init: <path>" line for an object when it runs that object's
    // initialisers, so the list holds what was really started and not just searched for.
    const QRegularExpression init(QStringLiteral("calling init: (\\S+)"));
    for (auto match = init.globalMatch(QString::fromLocal8Bit(debugOutput)); match.hasNext();)
        objects << QFileInfo(match.next().captured(1)).canonicalFilePath();
    return objects;
}

// The text of a manual page's unfilled block, its escapes read back.
QString manualPageText(const QString& path)
{
    QFile page(path);
    if (!page.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(page.readAll());
    const qsizetype start = text.indexOf("\n.nf\n");
    const qsizetype end = text.indexOf("\n.fi\n");
    if (start < 0 || end < start)
        return {};
    // The five characters of "\n.nf\n" are skipped, and the newline in front of ".fi" is kept as
    // the end of the last line. With start 10 and end 30 this takes 16 characters, positions 15 to
    // 30.
    text = text.mid(start + 5, end - start - 4);
    // A line that starts with a dot or a quote would be read as a request, so the page protects it
    // with a leading "\&", which is no part of the text.
    text.replace(QRegularExpression("(^|\n)\\\\&"), "\\1");
    // "\e" has to come last. Turned back first, the page's "\e-" would become "\-" and then lose
    // its backslash to the other replacement.
    return text.replace("\\-", "-").replace("\\e", "\\");
}

// A list's words in order, one string that a failure prints whole.
std::string sorted(QStringList list)
{
    list.sort();
    return list.join(' ').toStdString();
}

} // namespace

// An install into a temporary prefix that is then moved, so nothing can lean on the place it was installed to,
// and whose runs must load nothing from the build folder.
class InstallTest : public ::testing::Test {
protected:
    // Runs once for InstallTest and once more for CliHelpTest, which inherits it, so each suite
    // has a fresh install. The outcome is kept in s_install instead of being asserted here, and
    // SetUp reports it for every test.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        const QString staged = s_folder->path() + "/staged";
        s_install = runProgram("cmake", {"--install", BUILD_DIR, "--prefix", staged, "--strip"});
        s_prefix = s_folder->path() + "/moved";
        QDir().rename(staged, s_prefix);
    }
    // Dropping the folder object deletes the staged and moved files, so s_prefix names nothing
    // after this.
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override
    {
        // After a failed install no test body runs, and each test shows the output of the install
        // itself instead of a missing program.
        ASSERT_TRUE(s_install.finished && s_install.exitCode == 0) << s_install.text();
        ASSERT_TRUE(home.isValid());
    }

    static QString installed(const QString& relative) { return s_prefix + "/" + relative; }

    // Made anew for each test, so settings or a store written by one run can't change the next
    // one.
    QTemporaryDir home;

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline ProgramRun s_install;
    static inline QString s_prefix;
};

TEST_F(InstallTest, TheAppPrintsTheVersionTheAboutPageShows)
{
    // Only the space around the line is trimmed; anything else the app printed to standard output
    // would fail the comparison.
    const ProgramRun run = runProgram(installed("bin/scrivora"), {"--version"}, privateHomeEnvironment(home.path()));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.out.trimmed(), SCRIVORA_VERSION_LINE);
}

// A cluster node has no display: the app still answers what it is and how it is called.
TEST_F(InstallTest, TheAppAnswersVersionAndHelpWithoutADisplay)
{
    QProcessEnvironment environment = privateHomeEnvironment(home.path());
    // The Qt platform variable goes as well as the two display variables: with an offscreen
    // platform set there, a program that needs a display would still start and the test would
    // prove nothing.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    const struct {
        const char* option;
        // The usage line repeats the program as it was called, which is the full installed path
        // here. Both answers are compared as prefixes, so the rest of the help text is free to
        // change.
        QByteArray expected;
    } cases[] = {{"--version", SCRIVORA_VERSION_LINE "\n"}, {"--help", "Usage: " + installed("bin/scrivora").toUtf8()}};
    for (const auto& [option, expected] : cases) {
        SCOPED_TRACE(option);
        const ProgramRun run = runProgram(installed("bin/scrivora"), {option}, environment);
        ASSERT_TRUE(run.finished) << run.text();
        EXPECT_EQ(run.exitCode, 0) << run.text();
        EXPECT_TRUE(run.out.startsWith(expected)) << run.text();
    }
}

TEST_F(InstallTest, TheAppShowsItsWindowWithLibrariesFromItsOwnPrefix)
{
    QProcessEnvironment environment = privateHomeEnvironment(home.path());
    // Makes the dynamic loader trace the files it handles. The trace goes to standard error, which
    // is why run.err is parsed below and only its last 4000 characters are printed on a failure.
    environment.insert("LD_DEBUG", "files");
    const QString picture = home.path() + "/window.png";
    const ProgramRun run = runProgram(installed("bin/scrivora"), {"--screenshot", picture}, environment);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err.right(4000).toStdString();
    EXPECT_TRUE(QFileInfo::exists(picture));

    const QStringList objects = loadedObjects(run.err);

    // Canonical like the loaded paths, and closed with a slash so that a folder "build" does not
    // also match its neighbour "build-old".
    const QString build = QFileInfo(BUILD_DIR).canonicalFilePath() + "/";
    for (const QString& object : objects)
        EXPECT_FALSE(object.startsWith(build)) << object.toStdString();
    const QString privateLibraries = QFileInfo(installed("lib/scrivora")).canonicalFilePath() + "/";
    // These are beginnings of file names, because a resolved library may carry its version after
    // ".so". The last one stops before the part that names the CPU variant, so whichever variant
    // the loader picked will do.
    for (const char* library : {"libwhisper.so", "libggml.so", "libggml-base.so", "libggml-cpu-"}) {
        const QString path = privateLibraries + QLatin1String(library);
        EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&](const QString& object) { return object.startsWith(path); }))
            << library << " is not loaded from " << privateLibraries.toStdString();
    }
}

TEST_F(InstallTest, EveryToolPrintsItsUsage)
{
    for (const QString& program : installedPrograms()) {
        // Started without arguments the app would open its window; the tools are expected to
        // refuse with exit code 2 and a usage line on standard error.
        if (program == "scrivora")
            continue;
        SCOPED_TRACE(program.toStdString());
        const ProgramRun run = runProgram(installed("bin/" + program), {}, privateHomeEnvironment(home.path()));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2) << run.text();
        EXPECT_TRUE(run.err.startsWith("usage: ")) << run.text();
    }
}

TEST_F(InstallTest, TheDesktopAndAppStreamFilesPassTheDistributionsValidators)
{
    const ProgramRun desktop = runProgram("desktop-file-validate", {installed("share/applications/" SCRIVORA_APP_ID ".desktop")});
    ASSERT_TRUE(desktop.finished);
    EXPECT_EQ(desktop.exitCode, 0) << desktop.text();
    // The validator can print warnings and still exit with 0, so it must be silent as well.
    EXPECT_TRUE(desktop.out.isEmpty() && desktop.err.isEmpty()) << desktop.text();

    // Without network access the result depends on the installed file alone, not on whether the
    // links in it can be reached.
    const ProgramRun appstream = runProgram("appstreamcli", {"validate", "--no-net", "--explain",
                                                             installed("share/metainfo/" SCRIVORA_APP_ID ".metainfo.xml")});
    ASSERT_TRUE(appstream.finished);
    EXPECT_EQ(appstream.exitCode, 0) << appstream.text();
    // Errors and warnings start their line with "E: " or "W: ". Notes of a lower level are let
    // through.
    const QRegularExpression problem(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption);
    EXPECT_FALSE(QString::fromUtf8(appstream.out + appstream.err).contains(problem)) << appstream.text();

    for (const char* icon : {"scalable/apps/" SCRIVORA_APP_ID ".svg", "symbolic/apps/" SCRIVORA_APP_ID "-symbolic.svg"})
        EXPECT_TRUE(QFileInfo::exists(installed(QString("share/icons/hicolor/") + icon))) << icon;
}

// A file handed to the installed app on its command line is transcribed by the on-device recogniser, which
// needs no model download.
TEST_F(InstallTest, TheAppTranscribesAFileItIsGivenWithPocketSphinx)
{
    const QString wav = home.path() + "/greeting.wav";
    // A value that tests true means the speech could not be made, so a missing fixture fails here
    // and is not mistaken for a fault of the app.
    ASSERT_FALSE(SpeechFixture::speak(wav, "Good morning. The meeting starts now.", 3.0));
    QProcess app;
    app.setProcessEnvironment(privateHomeEnvironment(home.path()));
    // One stream keeps the app's messages in order for the failure text further down.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(installed("bin/scrivora"), {wav});

    const QString store = home.path() + "/share/Quillmark/default.store";
    QString status;
    // Polls the store from outside until the job reaches one of its two end states. This is an
    // EXPECT so that a timeout still goes on to stop the app and print its output.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        status = queryStore(store, "SELECT jobStatus FROM TranscribeJob");
        return status == "completed" || status == "failed";
    }, hangCeilingMs)) << status.toStdString();
    app.terminate();
    // The app must be gone before the store is opened below, so that two processes don't work on
    // it at once.
    ASSERT_TRUE(app.waitForFinished(hangCeilingMs));
    ASSERT_EQ(status, "completed") << app.readAll().right(4000).toStdString();

    Result<std::unique_ptr<ModelContext>> context = ModelContext::open(store);
    ASSERT_TRUE(context) << context.error().description.toStdString();
    Result<QList<TranscribeJob*>> jobs = context.value()->fetchJobs();
    ASSERT_TRUE(jobs && jobs.value().size() == 1);
    QStringList words;
    for (const TranscribeSegment* segment : jobs.value().first()->segments())
        words << segment->text().toLower().split(' ', Qt::SkipEmptyParts);
    // Recognition is not exact, so one of the two distinctive words is enough.
    EXPECT_TRUE(words.contains("morning") || words.contains("meeting")) << words.join(' ').toStdString();
}

// Manual pages and completions are made from each program's --help, as users run it by name.
TEST_F(InstallTest, EveryManualPageAndCompletionFollowsTheProgramsHelp)
{
    QProcessEnvironment environment = privateHomeEnvironment(home.path());
    // The installed folder comes first, so a copy of the same program elsewhere on the machine is
    // not picked up.
    environment.insert("PATH", installed("bin") + ":" + environment.value("PATH"));
    for (const QString& program : installedPrograms()) {
        SCOPED_TRACE(program.toStdString());
        // The shell looks the program up in the PATH it is given and starts it by its bare name.
        // The usage text then shows that name and not the temporary prefix, which the manual page
        // could never contain.
        const ProgramRun help = runProgram("/bin/sh", {"-c", "exec \"$0\" --help", program}, environment);
        ASSERT_TRUE(help.finished);
        ASSERT_EQ(help.exitCode, 0) << help.text();
        ASSERT_FALSE(help.out.isEmpty());
        // The whole help text must be in the page character for character, including its last
        // newline.
        EXPECT_EQ(manualPageText(installed("share/man/man1/" + program + ".1")), QString::fromUtf8(help.out));

        const ProgramRun man = runProgram("man", {"--warnings", "-l", installed("share/man/man1/" + program + ".1")}, environment);
        EXPECT_EQ(man.exitCode, 0) << man.text();
        // Formatting warnings go to standard error and leave the exit code alone, hence the second
        // check.
        EXPECT_TRUE(man.err.isEmpty()) << man.text();

        QStringList options;
        // Long options are gathered from anywhere in the help, also from running text, while
        // HelpText::options reads the option column only.
        for (auto match = QRegularExpression("--[a-z][a-z0-9-]*").globalMatch(QString::fromUtf8(help.out)); match.hasNext();)
            options << match.next().captured();
        options.removeDuplicates();
        options.sort();
        const QString completion = installed("share/bash-completion/completions/" + program);
        // "complete -p" prints how the completion was registered, as in "complete -F _function
        // program". After "set --" the function is therefore $3 and the program $4. The function
        // is then called as if "--" had just been typed after the program's name, and its answers
        // are printed one to a line.
        const ProgramRun offered = runProgram("bash", {"-c", "source \"$1\"; set -- $(complete -p \"$2\"); COMP_WORDS=(\"$4\" --); "
                                                             "COMP_CWORD=1; \"$3\"; printf '%s\\n' \"${COMPREPLY[@]}\" | sort",
                                                       "bash", completion, program});
        ASSERT_TRUE(offered.finished);
        EXPECT_EQ(offered.exitCode, 0) << offered.text();
        // An empty COMPREPLY still prints one blank line, which is dropped here, so a program
        // without long options compares as two empty lists.
        EXPECT_EQ(QString::fromUtf8(offered.out).split('\n', Qt::SkipEmptyParts), options) << offered.text();
    }
}

// scrivora-cli's manual page and completion hold every command and option its help and its commands' helps list.
class CliHelpTest : public InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        environment = privateHomeEnvironment(home.path());
        environment.insert("PATH", installed("bin") + ":" + environment.value("PATH"));
    }

    // Asks one command for its help, or the program itself when the list is empty. A bad exit code
    // is only an EXPECT, since gtest's ASSERT can't be used in a function that returns a value;
    // callers get whatever was printed.
    QString help(const QStringList& command) const
    {
        const ProgramRun run = runProgram(installed("bin/scrivora-cli"), command + QStringList{"--help"}, environment);
        EXPECT_EQ(run.exitCode, 0) << run.text();
        return QString::fromUtf8(run.out);
    }

    // What the installed completion offers for a command line whose last word is being typed.
    std::string offered(const QStringList& words) const
    {
        // The completion file is passed as $0, so "$@" is exactly the typed words and the last one
        // is being completed: for scrivora-cli, models and an empty word, $# is 3 and COMP_CWORD
        // is 2. An empty last word stands for one not yet begun.
        const ProgramRun run = runProgram("bash", QStringList{"-c", "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                                                                  "_scrivora_cli 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                                            installed("share/bash-completion/completions/scrivora-cli")} + words,
                                          environment);
        EXPECT_EQ(run.exitCode, 0) << run.text();
        return sorted(QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts));
    }

    QProcessEnvironment environment;
};

TEST_F(CliHelpTest, TheManualPageHoldsEveryCommandOptionAndWhatHelpLeavesOut)
{
    QProcessEnvironment wide = environment;
    // On wide lines man has no reason to break an option or a phrase in two, which the searches
    // below would miss.
    wide.insert("MANWIDTH", "300");
    const ProgramRun man = runProgram("man", {"-l", installed("share/man/man1/scrivora-cli.1")}, wide);
    ASSERT_EQ(man.exitCode, 0) << man.text();
    const QString page = QString::fromUtf8(man.out);
    // This runs from the COMMANDS heading to the end of the page, not just to the next heading.
    const QString commandsSection = page.section(QRegularExpression("\nCOMMANDS\n"), 1);
    const QStringList commands = HelpText::commands(help({}));
    ASSERT_FALSE(commands.isEmpty());
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        // Commands of two words share the section of their first word: "models list" is looked up
        // as a line holding only "models", indented by three spaces.
        EXPECT_TRUE(commandsSection.contains(QRegularExpression("^   " + command.section(' ', 0, 0) + "$", QRegularExpression::MultilineOption)))
            << "no section of its own";
        // The options come from the command's own help, so one that is added there but not to the
        // manual page fails here.
        const QStringList options = HelpText::options(help({command.section(' ', 0, 0)}));
        ASSERT_FALSE(options.isEmpty());
        for (const QString& option : options)
            EXPECT_TRUE(commandsSection.contains(QRegularExpression("\\s" + QRegularExpression::escape(option) + "\\b"))) << option.toStdString();
    }
    for (const char* heading : {"EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"})
        EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("^%1$").arg(heading), QRegularExpression::MultilineOption))) << heading;
    EXPECT_TRUE(page.section(QRegularExpression("\nENVIRONMENT\n"), 1).contains("SCRIVORA_VULKAN_DEVICE"));
}

TEST_F(CliHelpTest, TheCompletionOffersEveryCommandOptionAndValue)
{
    const QString top = help({});
    QStringList first;
    for (const QString& command : HelpText::commands(top))
        first << command.section(' ', 0, 0);
    // "models list" and another "models" command both give "models", which the completion offers
    // once.
    first.removeDuplicates();
    // Both sides are sorted and compared whole, so an offer too many fails just like a missing
    // one.
    EXPECT_EQ(offered({"scrivora-cli", ""}), sorted(first + HelpText::options(top)));

    const QString models = help({"models"});
    QStringList actions;
    for (const QString& command : HelpText::commands(top))
        if (command.startsWith("models "))
            actions << command.section(' ', 1);
    EXPECT_EQ(offered({"scrivora-cli", "models", ""}), sorted(actions + HelpText::options(models)));

    const QString transcribe = help({"transcribe"});
    // A lone dash narrows the offer to options, short and long.
    EXPECT_EQ(offered({"scrivora-cli", "transcribe", "-"}), sorted(HelpText::options(transcribe)));
    // Right after an option that takes a value only its values may be offered, and the help's
    // description of the option is where they are listed.
    EXPECT_EQ(offered({"scrivora-cli", "transcribe", "--engine", ""}), sorted(HelpText::listed(HelpText::described(transcribe, "--engine"))));
    const QStringList formats = HelpText::listed(HelpText::described(transcribe, "--format"));
    EXPECT_EQ(offered({"scrivora-cli", "transcribe", "--format", ""}), sorted(formats));
    ASSERT_TRUE(formats.contains("srt") && formats.contains("vtt"));
    // The option takes a comma-separated list. Only the part after the last comma is completed and
    // the formats before it are kept, because the shell replaces the whole word.
    EXPECT_EQ(offered({"scrivora-cli", "transcribe", "--format", "srt,v"}), "srt,vtt");

    const ProgramRun list = runProgram(installed("bin/scrivora-cli"), {"models", "list"}, environment);
    ASSERT_EQ(list.exitCode, 0) << list.text();
    QStringList ids;
    for (const QString& line : QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts))
        ids << line.section('\t', 1, 1);
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_EQ(offered({"scrivora-cli", "transcribe", "--model", ""}), sorted(ids));
    EXPECT_EQ(offered({"scrivora-cli", "models", "download", ""}), sorted(ids));
}

// "Open With" offers the app for the types the desktop file lists: each must be a type the desktop knows, and
// its files ones the app imports.
TEST_F(InstallTest, TheDesktopFileListsTypesTheAppImports)
{
    QFile desktop(installed("share/applications/" SCRIVORA_APP_ID ".desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QRegularExpression line(QStringLiteral("^MimeType=(.+)$"), QRegularExpression::MultilineOption);
    // The list in a desktop file ends with a semicolon, whose empty last part is skipped. Without
    // a MimeType line the capture is empty and the next assertion stops the test.
    const QStringList types = line.match(QString::fromUtf8(desktop.readAll())).captured(1).split(';', Qt::SkipEmptyParts);
    ASSERT_FALSE(types.isEmpty());
    const QMimeDatabase database;
    for (const QString& name : types) {
        const QMimeType type = database.mimeTypeForName(name);
        ASSERT_TRUE(type.isValid()) << name.toStdString();
        const QStringList suffixes = type.suffixes();
        // One suffix the app imports is enough for a type. A type without suffixes fails, and
        // isMedia is given a made-up file name because it judges by name.
        EXPECT_TRUE(std::any_of(suffixes.begin(), suffixes.end(), [](const QString& suffix) { return MediaFileTypes::isMedia("file." + suffix); }))
            << name.toStdString() << " (" << suffixes.join(' ').toStdString() << ") holds no file the app imports";
    }
}
