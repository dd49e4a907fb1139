// The pins of the published Kokoro files: a file of another size or digest is refused with both values.
#include "KokoroFolder.h"
#include "marlowave/tts/KokoroSources.h"

#include <gtest/gtest.h>

using namespace marlowave;

// All cases check one three-byte file, each under a different published name, so only the pin
// looked up by that name decides the outcome. An empty outcome stands for acceptance, as with
// voices/am_adam.pt.
TEST(KokoroSources, PinsRefuseFilesOfAnotherSizeOrDigest)
{
    const auto work = std::filesystem::temp_directory_path() / "kokoro-pins";
    std::filesystem::remove_all(work);
    writeText(work / "file", "abc");
    // This digest belongs to the exact bytes written above. Changing them breaks both checksum
    // cases, and a new length breaks the size cases too.
    const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const struct {
        std::string file;
        std::string outcome;
    } cases[]{
        {"config.json", "Size mismatch for config.json: got 3 bytes, expected 2351"},
        {"kokoro-v1_0.pth", "Size mismatch for kokoro-v1_0.pth: got 3 bytes, expected 327212226"},
        {"voices/af_heart.pt", "Size mismatch for voices/af_heart.pt: got 3 bytes, expected 523425"},
        {"us_gold.json", "Checksum mismatch for us_gold.json: got " + abcDigest
                             + ", expected dc414872a49a28ae6c141463d502fd945f3b2fde040484fdc47d00cc4612686f (its pinned digest)"},
        {"us_silver.json", "Checksum mismatch for us_silver.json: got " + abcDigest
                               + ", expected de8f67be911bb6c659187b4a65fd966b6a30e56350e0f790d763210b053ac475 (its pinned digest)"},
        {"voices/am_adam.pt", ""},
    };
    for (const auto& c : cases) {
        // A Status is set only on failure, so success maps to an empty message and one comparison
        // serves both results.
        const Status checked = KokoroSources::checkPin(c.file, (work / "file").string());
        EXPECT_EQ(checked ? checked->message : "", c.outcome) << c.file;
        if (checked) {
            EXPECT_EQ(checked->kind, Error::Kind::integrity);
        }
    }
    std::filesystem::remove_all(work);
}
