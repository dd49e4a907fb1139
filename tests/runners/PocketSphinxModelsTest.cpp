/*
 * Checks how speech model files are found below a root folder that has one subfolder per locale.
 * The fixture builds a temporary root with complete and incomplete locales, and the tests ask
 * PocketSphinxModels which are supported, which are installed and which files belong to one.
 * Further tests cover the folder name conversion and the models installed on the machine itself.
 * The fixture's files are empty, so the results rest on names and places, not on contents.
 */
#include "engines/runners/PocketSphinxModels.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void touch(const QString& path)
{
    // The parent folders must exist first, since opening a QFile for writing does not create them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// A model root laid out as the system's packages lay it out, with locales in every state of completeness.
class PocketSphinxModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDir root(folder.path());
        // complete: acoustic model named after the locale, dictionary, word and phone language models
        touch(root.filePath("en-us/en-us/mdef"));
        touch(root.filePath("en-us/cmudict-en-us.dict"));
        // The phone model sorts before the word model, as '-' comes before '.', so taking the
        // first "*.lm.bin" by name would give the wrong one.
        touch(root.filePath("en-us/en-us-phone.lm.bin"));
        touch(root.filePath("en-us/en-us.lm.bin"));
        // complete with other names and a plain-text language model
        touch(root.filePath("de-de/cmusphinx-de-ptm/mdef"));
        // Neither this name nor the acoustic folder's is the locale's plain name, so the files
        // can't be found by building paths from "de-de" alone.
        touch(root.filePath("de-de/german.dict"));
        touch(root.filePath("de-de/german.lm"));
        // no dictionary
        touch(root.filePath("fr-fr/fr-fr/mdef"));
        // no acoustic model: the folder has files but none is a model definition
        touch(root.filePath("es-es/es-es/means"));
        touch(root.filePath("es-es/es.dict"));
        // an empty locale folder
        QDir().mkpath(root.filePath("it-it"));
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(PocketSphinxModelsTest, EveryLocaleFolderIsSupportedButOnlyCompleteOnesAreInstalled)
{
    const PocketSphinxModels models(folder.path());
    // The folder names come back as identifiers in sorted order, so "de-de" is listed as "de-DE",
    // and even the empty it-it folder counts as supported.
    EXPECT_EQ(models.supportedLocales(), QStringList({"de-DE", "en-US", "es-ES", "fr-FR", "it-IT"}));
    EXPECT_EQ(models.installedLocales(), QStringList({"de-DE", "en-US"}));
}

TEST_F(PocketSphinxModelsTest, FilesOfAnInstalledLocaleNameTheWordLanguageModel)
{
    const PocketSphinxModels models(folder.path());
    const QDir root(folder.path());
    const struct {
        QString locale;
        QString acoustic;
        QString dictionary;
        QString languageModel;
    } cases[] = {
        {"en-US", root.filePath("en-us/en-us"), root.filePath("en-us/cmudict-en-us.dict"), root.filePath("en-us/en-us.lm.bin")},
        {"de-DE", root.filePath("de-de/cmusphinx-de-ptm"), root.filePath("de-de/german.dict"), root.filePath("de-de/german.lm")},
    };
    for (const auto& c : cases) {
        const std::optional<PocketSphinxModelFiles> files = models.files(c.locale);
        // ASSERT because the optional is dereferenced below.
        ASSERT_TRUE(files) << c.locale.toStdString();
        EXPECT_EQ(files->localeId, c.locale);
        EXPECT_EQ(files->acousticModel, c.acoustic);
        EXPECT_EQ(files->dictionary, c.dictionary);
        EXPECT_EQ(files->languageModel, c.languageModel);
    }
}

TEST_F(PocketSphinxModelsTest, NoFilesForIncompleteUnknownOrPathLikeLocales)
{
    // Gives the path-like names a real folder to reach: from the en-us root used below,
    // "../outside" leads to it.
    QDir(folder.path()).mkpath("outside/inner/mdef");
    touch(QDir(folder.path()).filePath("outside/x.dict"));
    const PocketSphinxModels models(QDir(folder.path()).filePath("en-us"));
    const PocketSphinxModels root(folder.path());
    // "en-us" is refused although that folder is complete, because the lookup takes the identifier
    // "en-US" and not the folder name.
    for (const char* locale : {"fr-FR", "es-ES", "it-IT", "ru-RU", "en-us", "", "..", "../outside", "en-US/.."})
        EXPECT_FALSE(root.files(QString::fromUtf8(locale))) << locale;
    EXPECT_FALSE(models.files("../outside"));
}

TEST_F(PocketSphinxModelsTest, MissingRootHasNoLocales)
{
    // The folder is never created, and a root that does not exist must give empty lists.
    const PocketSphinxModels models(QDir(folder.path()).filePath("absent"));
    EXPECT_TRUE(models.supportedLocales().isEmpty());
    EXPECT_TRUE(models.installedLocales().isEmpty());
}

TEST(PocketSphinxModelsLocaleId, FolderNamesBecomeBcp47Identifiers)
{
    // The language becomes lower case and the region upper case, whatever the input's case. A name
    // without a region stays as it is, and so does a numeric region like "419".
    const std::pair<const char*, const char*> cases[] = {
        {"en-us", "en-US"}, {"zh-cn", "zh-CN"}, {"yue-cn", "yue-CN"}, {"fr", "fr"}, {"EN-US", "en-US"}, {"es-419", "es-419"},
    };
    for (const auto& [folder, locale] : cases)
        EXPECT_EQ(PocketSphinxModels::localeIdForFolder(folder), locale) << folder;
}

TEST(PocketSphinxModelsSystem, TheInstalledUsEnglishModelsAreFound)
{
    // Unlike the other tests this one reads the machine's own model folder, so it fails where the
    // package is not installed.
    const std::optional<PocketSphinxModelFiles> files = PocketSphinxModels::system().files("en-US");
    ASSERT_TRUE(files) << "the pocketsphinx-en-us package is missing";
    EXPECT_TRUE(QFileInfo::exists(files->acousticModel + "/mdef"));
    // This also rules out the phone model, whose name ends in "-phone.lm.bin".
    EXPECT_TRUE(files->languageModel.endsWith("en-us.lm.bin"));
}
