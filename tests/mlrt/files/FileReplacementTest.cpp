/*
 * Checks how files are replaced as a whole: the destination ends up with either its old content or
 * the complete new one, and nothing is left beside it. Each test works in its own folder and
 * compares the set of names in it before and after. One test covers destinations that must be
 * refused, one planted symbolic links, and one a normal replacement followed by one that is
 * dropped.
 */
#include "mlrt/FileReplacement.h"
#include "mlrt/whisper/TokenizerJson.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FileReplacementTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart. An earlier process
        // may have had the same id and left its folder behind, so that is removed first.
        folder = fs::temp_directory_path() / ("file-replacement-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Lists links under their own names without following them. As a set, the result does not
    // depend on the order in which the folder is read.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    }

    fs::path folder;
};

// Nothing is opened or created when the destination cannot be replaced, and the error says why.
TEST_F(FileReplacementTest, RefusesWhatCannotBeReplacedAndCreatesNothing)
{
    // prepare sets up the obstacle in an empty folder and returns the destination to try; cause
    // gives the end of the expected message, which for some cases contains the folder's path.
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> prepare;
        std::function<std::string(const fs::path&)> cause;
    };
    const Case cases[] = {
        {"a FIFO",
         [](const fs::path& f) {
             ::mkfifo((f / "pipe").c_str(), 0600);
             return f / "pipe";
         },
         [](const fs::path&) { return std::string("it is a FIFO, not a regular file"); }},
        {"a link to a FIFO",
         [](const fs::path& f) {
             ::mkfifo((f / "pipe").c_str(), 0600);
             fs::create_symlink(f / "pipe", f / "link");
             return f / "link";
         },
         [](const fs::path&) { return std::string("it is a FIFO, not a regular file"); }},
        {"a folder",
         [](const fs::path& f) {
             fs::create_directory(f / "taken");
             return f / "taken";
         },
         [](const fs::path&) { return std::string("it is a folder, not a regular file"); }},
        {"a missing folder", [](const fs::path& f) { return f / "absent" / "x.json"; },
         [](const fs::path& f) { return "the folder " + (f / "absent").string() + " does not exist"; }},
        {"a file taken for a folder",
         [](const fs::path& f) {
             std::ofstream(f / "plain") << "text";
             return f / "plain" / "x.json";
         },
         [](const fs::path& f) { return (f / "plain").string() + " is not a folder"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases create "pipe", and the second mkfifo would fail on the first one's leftover,
        // so each case starts with an empty folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path destination = c.prepare(folder);
        // Taken after prepare, so the obstacle itself counts as already present.
        const std::set<std::string> before = names();
        const std::string expected = "Cannot write " + destination.string() + ": " + c.cause(folder);
        const mlrt::Status checked = mlrt::checkReplaceable(destination.string());
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, expected);
        // The write must fail with the same words as the check alone. For a FIFO the refusal has
        // to come before opening: opening one for writing blocks while nobody reads, and the test
        // would hang.
        const mlrt::Status written = mlrt::replaceFile(destination.string(), "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, expected);
        EXPECT_EQ(names(), before);
        // Renaming a new file over the FIFO would leave the same names in place, so its kind is
        // checked as well.
        if (fs::exists(folder / "pipe")) {
            EXPECT_TRUE(fs::is_fifo(folder / "pipe"));
        }
    }
}

// Links planted at the names side files used to have lead nowhere: the file they point at keeps its
// content, and the destination becomes a regular file.
TEST_F(FileReplacementTest, NeverWritesThroughALinkPlantedBesideTheDestination)
{
    std::ofstream(folder / "victim") << "precious";
    const fs::path destination = folder / "tokenizer_config.json";
    for (const char* suffix : {".new", ".tmp", ".partial", ".partial-0000000000000000"})
        fs::create_symlink(folder / "victim", destination.string() + suffix);
    const std::set<std::string> before = names();

    ASSERT_TRUE(mlrt::TokenizerJson::writeConfig(destination.string()));
    EXPECT_EQ(readAll(folder / "victim"), "precious");
    // symlink_status does not follow links, so a destination that had become a link to a regular
    // file would fail here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination)));
    EXPECT_NE(readAll(destination).find("WhisperTokenizer"), std::string::npos);
    std::set<std::string> after = before;
    after.insert(destination.filename().string());
    EXPECT_EQ(names(), after) << "no side file is left and no planted link is followed or removed";
}

TEST_F(FileReplacementTest, ReplacesWholeKeepingTheReplacedFilesPermissions)
{
    const fs::path destination = folder / "speakers.json";
    std::ofstream(destination) << "old";
    // Mode 0640 differs from the usual defaults for new files, 0644 and the 0600 of temporary
    // files, so it can hardly come about by chance.
    fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(mlrt::replaceFile(destination.string(), "new"));
    EXPECT_EQ(readAll(destination), "new");
    EXPECT_EQ(fs::status(destination).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    {
        // The inner block ends the replacement's life without a commit. Its destructor must
        // discard what was written, leaving "new" in place and no side file in the folder.
        mlrt::Result<mlrt::FileReplacement> dropped = mlrt::FileReplacement::begin(destination.string());
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped.value().write("never committed"));
    }
    EXPECT_EQ(readAll(destination), "new");
    EXPECT_EQ(names(), std::set<std::string>{"speakers.json"});
}

}
