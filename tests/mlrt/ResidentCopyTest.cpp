// A model file copied into private large pages: every byte as in the file, whatever the file's length
// against the copy's slices and pages, and only where the memory left has room for it.
#include "TempFolder.h"

#include "mlrt/MappedFile.h"
#include "mlrt/ResidentCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

using mlrt::MappedFile;
using mlrt::ResidentCopy;

namespace {

std::vector<char> patterned(size_t bytes)
{
    std::vector<char> data(bytes);
    uint32_t state = 12345;
    for (char& byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return data;
}

}

TEST(ResidentCopy, HoldsEveryByteOfTheFileOnALargePageBoundary)
{
    constexpr size_t megabyte = size_t(1) << 20;
    // One byte, a page, a slice and a byte more, and a length that ends inside a large page.
    const size_t lengths[] = {1, 4096, 8 * megabyte + 1, 19 * megabyte + 4097};
    TempFolder folder;
    for (const size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::vector<char> bytes = patterned(length);
        const std::string path = folder.file("model.bin");
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(length));
        const mlrt::Result<MappedFile> mapped = MappedFile::open(path);
        ASSERT_TRUE(mapped);
        const ResidentCopy copy = ResidentCopy::of(mapped.value());
        ASSERT_NE(copy.data(), nullptr);
        ASSERT_EQ(copy.size(), length);
        EXPECT_EQ(uintptr_t(copy.data()) % (2 * megabyte), 0u);
        EXPECT_EQ(std::memcmp(copy.data(), bytes.data(), length), 0);
        // The file's pages given back come again from the file when read.
        EXPECT_EQ(std::memcmp(mapped.value().data(), bytes.data(), length), 0);
    }
}

TEST(ResidentCopy, OfAnEmptyFileIsEmpty)
{
    TempFolder folder;
    std::ofstream(folder.file("empty.bin")).flush();
    const mlrt::Result<MappedFile> mapped = MappedFile::open(folder.file("empty.bin"));
    ASSERT_TRUE(mapped);
    const ResidentCopy copy = ResidentCopy::of(mapped.value());
    EXPECT_EQ(copy.data(), nullptr);
    EXPECT_EQ(copy.size(), 0u);
}

// Room for a copy is the model, half of it again and 512 MiB, for the work predictions do beside it.
TEST(ResidentCopy, RoomIsTheModelAndAMarginOfHalfItAndAFixedPart)
{
    constexpr uint64_t mib = uint64_t(1) << 20;
    struct Case {
        const char* name;
        uint64_t bytes;
        std::optional<uint64_t> available;
        bool enough;
    };
    const Case cases[] = {
        {"plenty", 1000 * mib, 20000 * mib, true},
        {"exactly the model and its margin", 1000 * mib, 2012 * mib, true},
        {"a byte short of it", 1000 * mib, 2012 * mib - 1, false},
        {"the model alone", 1000 * mib, 1000 * mib, false},
        {"less than the model", 1000 * mib, 900 * mib, false},
        {"a small model still needs the fixed part", mib, 512 * mib, false},
        {"nothing available", mib, 0, false},
        {"not known", mib, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResidentCopy::roomFor(c.bytes, c.available).enough, c.enough) << c.name;
}

TEST(ResidentCopy, RoomSaysWhatWasAvailableAndWhatTheCopyNeeds)
{
    constexpr uint64_t mib = uint64_t(1) << 20;
    EXPECT_EQ(ResidentCopy::roomFor(1000 * mib, 1500 * mib).reason,
              "1573 MB of memory is available and a copy of 1049 MB needs 2110 MB with its margin");
    EXPECT_EQ(ResidentCopy::roomFor(1000 * mib, std::nullopt).reason, "the memory available could not be read");
}
