#include "PrivateHome.h"
#include "ProgramRun.h"
#include "SpeechFixture.h"
#include "TinyWhisperModel.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// The package scripts/package makes from this build, checked by Debian's own tools and unpacked into a
// temporary root that the programs then run from.
class DebianPackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SCRIVORA_BUILD_DIR", BUILD_DIR);
        s_made = runProgram(SCRIVORA_SOURCE_DIR "/scripts/package", {s_folder->path() + "/out"}, environment);
        s_package = QString::fromUtf8(s_made.out).trimmed().split('\n').last();
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_made.finished && s_made.exitCode == 0) << s_made.text();
        ASSERT_TRUE(QFileInfo(s_package).isFile()) << s_package.toStdString();
    }

    static QString field(const QString& name)
    {
        const ProgramRun run = runProgram("dpkg-deb", {"--field", s_package, name});
        return QString::fromUtf8(run.out).trimmed();
    }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline ProgramRun s_made;
    static inline QString s_package;
};

TEST_F(DebianPackageTest, LintianFindsNoErrorsOrWarnings)
{
    const ProgramRun lintian = runProgram("lintian", {"--fail-on", "error,warning", s_package});
    ASSERT_TRUE(lintian.finished);
    EXPECT_EQ(lintian.exitCode, 0) << lintian.text();
    const QRegularExpression problem(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption);
    EXPECT_FALSE(QString::fromUtf8(lintian.out).contains(problem)) << lintian.text();
}

// Depends comes from the binaries through dpkg-shlibdeps, beside the programs the app runs; the private
// libraries it ships are no one's dependency.
TEST_F(DebianPackageTest, DependsNamesTheLibrariesThePackageDoesNotShip)
{
    const QStringList depends = field("Depends").split(QRegularExpression(",\\s*"));
    const auto named = [&](const QString& package) {
        return depends.indexOf(QRegularExpression("^" + QRegularExpression::escape(package) + "( .*)?$")) >= 0;
    };
    for (const char* package : {"libqt6core6", "libpocketsphinx3", "libsqlite3-0", "libgomp1", "ffmpeg", "pocketsphinx-en-us"})
        EXPECT_TRUE(named(package)) << package << " is not in Depends: " << depends.join(", ").toStdString();
    for (const QString& package : depends)
        EXPECT_FALSE(package.contains("whisper") || package.contains("ggml")) << package.toStdString();
    EXPECT_EQ(field("Version"), QString(SCRIVORA_VERSION_LINE).section(' ', 1));
}

// The Vulkan back end the build makes goes into the package, and what it loads comes with it: Depends or
// Recommends names the Vulkan loader, and every library the back end needs is found once that is installed.
TEST_F(DebianPackageTest, ThePackageCarriesTheBuildsVulkanBackEndAndItsLoader)
{
    ASSERT_TRUE(QFileInfo::exists(BUILD_DIR "/bin/libggml-vulkan.so")) << "this build has no Vulkan back end";
    const ProgramRun contents = runProgram("dpkg-deb", {"--contents", s_package});
    ASSERT_EQ(contents.exitCode, 0) << contents.text();
    EXPECT_TRUE(QString::fromUtf8(contents.out).contains(" ./usr/lib/scrivora/libggml-vulkan.so\n")) << contents.text();

    const QStringList wanted = (field("Depends") + ", " + field("Recommends")).split(QRegularExpression(",\\s*"));
    EXPECT_GE(wanted.indexOf(QRegularExpression("^libvulkan1( .*)?$")), 0) << wanted.join(", ").toStdString();

    const QString root = s_folder->path() + "/vulkan-root";
    ASSERT_EQ(runProgram("dpkg", {"-x", s_package, root}).exitCode, 0);
    const ProgramRun linked = runProgram("ldd", {root + "/usr/lib/scrivora/libggml-vulkan.so"});
    ASSERT_EQ(linked.exitCode, 0) << linked.text();
    EXPECT_TRUE(linked.out.contains("libvulkan.so.1 => /")) << linked.text();
    EXPECT_FALSE(linked.out.contains("not found")) << linked.text();
}

TEST_F(DebianPackageTest, TheUnpackedProgramsRun)
{
    const QString root = s_folder->path() + "/root";
    const ProgramRun unpacked = runProgram("dpkg", {"-x", s_package, root});
    ASSERT_TRUE(unpacked.finished && unpacked.exitCode == 0) << unpacked.text();
    QTemporaryDir home;

    const ProgramRun version = runProgram(root + "/usr/bin/scrivora", {"--version"}, privateHomeEnvironment(home.path()));
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exitCode, 0) << version.text();
    EXPECT_EQ(version.out.trimmed(), SCRIVORA_VERSION_LINE);

    for (const QString& program : installedPrograms()) {
        SCOPED_TRACE(program.toStdString());
        const ProgramRun help = runProgram(root + "/usr/bin/" + program, {"--help"}, privateHomeEnvironment(home.path()));
        ASSERT_TRUE(help.finished);
        EXPECT_EQ(help.exitCode, 0) << help.text();
        EXPECT_FALSE(help.out.isEmpty());
    }
}

namespace {

// The device named on the done event of a --json run of one file.
QString doneDevice(const ProgramRun& run)
{
    for (const QByteArray& line : run.out.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value("event") == "done")
            return event.value("device").toString();
    }
    return {};
}

} // namespace

// The unpacked command line loads the package's Vulkan back end from its own folder: named by
// SCRIVORA_VULKAN_DEVICE, the machine's software Vulkan device runs the model there, as it does for the build.
TEST_F(DebianPackageTest, TheUnpackedProgramRunsOnTheDeviceTheBuildFinds)
{
    const QString root = s_folder->path() + "/device-root";
    ASSERT_EQ(runProgram("dpkg", {"-x", s_package, root}).exitCode, 0);
    QTemporaryDir home;
    const QString model = home.path() + "/ggml-tiny.bin";
    ASSERT_FALSE(TinyWhisperModel::write(model));
    const QString media = home.path() + "/talk.wav";
    ASSERT_FALSE(SpeechFixture::speak(media, "Good morning.", 2.0));
    QProcessEnvironment environment = privateHomeEnvironment(home.path());
    environment.insert("SCRIVORA_VULKAN_DEVICE", "llvmpipe");
    const QStringList arguments = {"transcribe", "--model-file", model, "--language", "en", "--json", "--out"};
    ASSERT_TRUE(QDir(home.path()).mkpath("built") && QDir(home.path()).mkpath("unpacked"));

    const ProgramRun built = runProgram(BUILD_DIR "/src/cli/scrivora-cli", arguments + QStringList{home.path() + "/built", media},
                                        environment);
    const ProgramRun unpacked = runProgram(root + "/usr/bin/scrivora-cli",
                                           arguments + QStringList{home.path() + "/unpacked", media}, environment);
    ASSERT_EQ(built.exitCode, 0) << built.text();
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.text();
    EXPECT_TRUE(doneDevice(built).contains("llvmpipe")) << built.text();
    EXPECT_EQ(doneDevice(unpacked), doneDevice(built)) << unpacked.text();
}
