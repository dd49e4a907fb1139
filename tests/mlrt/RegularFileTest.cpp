// Whole files read for models: only regular files, within a bound, and every read error a message.
#include "TempFolder.h"

#include "mlrt/RegularFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using mlrt::RegularFile;

TEST(RegularFile, RefusesWhatIsNotARegularFileOrCannotBeRead)
{
    TempFolder folder;
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero.json");
    std::filesystem::create_symlink("/proc/self/mem", folder.path() / "mem.json");
    std::filesystem::create_directory(folder.path() / "folder.json");
    std::ofstream(folder.path() / "large.json") << std::string(1001, ' ');
    const struct {
        const char* name;
        const char* problem;
    } cases[] = {
        {"zero.json", "is not a regular file"},
        {"folder.json", "is not a regular file"},
        {"mem.json", "Cannot read"},
        {"large.json", "is larger than the 1000 bytes allowed"},
        {"missing.json", "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mlrt::Result<std::string> read = RegularFile::read(folder.file(c.name), 1000);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find(folder.file(c.name)), std::string::npos) << read.error().message;
        EXPECT_NE(read.error().message.find(c.problem), std::string::npos) << read.error().message;
    }
}

// Files under /proc say they are empty; what they hold is read all the same, and a bound still holds.
TEST(RegularFile, ReadsPastASizeThatSaysEmpty)
{
    ASSERT_EQ(std::filesystem::file_size("/proc/self/status"), 0u);
    const mlrt::Result<std::string> status = RegularFile::read("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_NE(status.value().find("Name:"), std::string::npos);
    const mlrt::Result<std::string> bounded = RegularFile::read("/proc/self/status", 16);
    ASSERT_FALSE(bounded);
    EXPECT_NE(bounded.error().message.find("larger than the 16 bytes allowed"), std::string::npos) << bounded.error().message;
}
