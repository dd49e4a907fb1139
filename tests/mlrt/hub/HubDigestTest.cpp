// The digests are git's, sha256sum's and sha1sum's for the bytes "hello\n", and the LFS pointer's blob
// hash is git's for the pointer git-lfs writes for them (spec v1: version, "oid sha256:...", size).
#include "TempFolder.h"

#include "mlrt/HubDigest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace mlrt;
namespace fs = std::filesystem;

namespace {

// Six bytes, the size every listed file entry for weights.bin below claims unless a case is about
// the size itself.
const std::string bytes = "hello\n";
// Git hashes the header "blob 6" and a zero byte ahead of the content, so this is a SHA-1 that
// differs from the plain one below, although both are 40 hex digits.
const std::string blob = "ce013625030ba8dba906f756967f9e9ca394464a";
const std::string sha256 = "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";
const std::string sha1 = "f572d396fae9206628714fb2ce00f72e94f2258f";
// An LFS entry carries this as its outer oid. It matches no digest of the file's own bytes, so a
// check that took it for the file's digest would fail the matching LFS case.
const std::string pointerBlob = "fa61e1ef71c9908c0926776a4aa3504b3a27f159";
// Plain text that is handed to HubDigest::listed and expected back in the refusal messages;
// nothing is fetched from it.
const std::string source = "the hub's listing of someone/weights at 0123abcd";

// A listing of one file in the hub's published form.
std::string ordinaryEntry(const std::string& oid)
{
    return R"([{"type":"file","oid":")" + oid + R"(","size":6,"path":"weights.bin"}])";
}

// The argument becomes lfs.oid, while the outer oid stays the pointer's hash.
std::string lfsEntry(const std::string& sha)
{
    // Both "size" fields are those of the real file. The pointer's own 126 bytes are its three
    // lines with their newlines: 43 for the version, 76 for the oid and 7 for "size 6".
    return R"([{"type":"file","oid":")" + pointerBlob + R"(","size":6,"path":"weights.bin","lfs":{"oid":")" + sha +
           R"(","size":6,"pointerSize":126}}])";
}

// Binary mode keeps "\n" a single byte on each platform, without which sizes and digests would
// change. The temporary stream closes at the end of the statement, so the file is complete before
// anything reads it.
void write(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

}

// Which digest a file must match, whether a file downloaded or already in place matches it, and what stays.
TEST(HubDigestTest, AFileIsKeptOnlyWhenItMatchesItsPinnedOrListedDigest)
{
    // Both wrong digests have the right length and only hex digits, so they count as digests and
    // lead to a mismatch, not to "gives no digest".
    const std::string wrongSha256(64, 'e');
    const std::string wrongBlob(40, 'e');
    struct Case {
        const char* name;
        // When set, the pin is used and the listing is not consulted.
        std::optional<HubDigest> pin;
        std::optional<std::string> listing; // the hub's answer; none: it could not be had
        std::string content;                // what lies at the destination
        // A refusal is searched for inside the message, so a case may give just the part that does
        // not depend on the JSON parser's wording or on a hash.
        std::string refusal;                // empty: the file is kept
        Error::Code code;
    };
    // Expected whenever the listing could be read but holds no usable digest for the path, in
    // contrast to "could not be read" for a listing that failed as a whole.
    const std::string noDigest = "Could not check weights.bin: " + source + " gives no digest for it";
    // The lfs.oid case of 64 characters swaps the first 7 hex digits for the 7 characters of
    // "sha256:", leaving 57 digits: the length is right, so only a look at the characters can
    // refuse it. "hellO\n" keeps the listed size of 6 and differs in one byte, while "hello" has
    // 5.
    const Case cases[] = {
        {"LFS file matching lfs.oid", {}, lfsEntry(sha256), bytes, "", {}},
        {"ordinary file matching its blob hash", {}, ordinaryEntry(blob), bytes, "", {}},
        {"file matching its pinned SHA-256", HubDigest{HubDigest::Kind::sha256, sha256, "its pin"}, {}, bytes, "", {}},
        {"file matching its pinned SHA-1", HubDigest{HubDigest::Kind::sha1, sha1, "its pin"}, {}, bytes, "", {}},
        {"LFS file with another lfs.oid", {}, lfsEntry(wrongSha256), bytes,
         "Checksum mismatch for weights.bin: got " + sha256 + ", expected " + wrongSha256 + " (" + source + ")",
         Error::Code::digestMismatch},
        {"ordinary file with another blob hash", {}, ordinaryEntry(wrongBlob), bytes,
         "Git blob hash mismatch for weights.bin: got " + blob + ", expected " + wrongBlob + " (" + source + ")",
         Error::Code::digestMismatch},
        {"file in place of the listed size with other bytes", {}, ordinaryEntry(blob), "hellO\n",
         "Git blob hash mismatch for weights.bin: got ", Error::Code::digestMismatch},
        {"LFS file in place of the listed size with other bytes", {}, lfsEntry(sha256), "hellO\n",
         "Checksum mismatch for weights.bin: got ", Error::Code::digestMismatch},
        {"file in place of another size", {}, ordinaryEntry(blob), "hello", "Git blob hash mismatch for weights.bin: got ",
         Error::Code::digestMismatch},
        {"file against another pinned SHA-1", HubDigest{HubDigest::Kind::sha1, std::string(40, '0'), "its pin"}, {}, bytes,
         "Checksum mismatch for weights.bin: got " + sha1 + ", expected " + std::string(40, '0') + " (its pin)",
         Error::Code::digestMismatch},
        // The entry's own oid hashes the pointer: it never stands in for the missing lfs.oid.
        {"LFS entry without lfs.oid",
         {}, R"([{"type":"file","oid":")" + blob + R"(","size":6,"path":"weights.bin","lfs":{"size":6,"pointerSize":126}}])",
         bytes, noDigest, Error::Code::noDigest},
        {"ordinary entry without oid", {}, R"([{"type":"file","size":6,"path":"weights.bin"}])", bytes, noDigest,
         Error::Code::noDigest},
        {"ordinary entry with a null oid", {}, R"([{"type":"file","oid":null,"size":6,"path":"weights.bin"}])", bytes,
         noDigest, Error::Code::noDigest},
        {"lfs.oid of 64 characters that are not all hex", {}, lfsEntry("sha256:" + sha256.substr(7)), bytes, noDigest,
         Error::Code::noDigest},
        {"path not listed", {}, R"([{"type":"file","oid":")" + blob + R"(","size":6,"path":"other.bin"}])", bytes, noDigest,
         Error::Code::noDigest},
        {"path listed as a folder", {}, R"([{"type":"directory","oid":")" + blob + R"(","size":0,"path":"weights.bin"}])",
         bytes, noDigest, Error::Code::noDigest},
        {"no listing", {}, std::nullopt, bytes,
         "Could not check weights.bin: " + source + " could not be read (it answered HTTP 503); try again",
         Error::Code::noDigest},
        {"listing that is not JSON", {}, "<!DOCTYPE html><html>busy</html>", bytes,
         "Could not check weights.bin: " + source + " could not be read (The repository listing could not be read: ",
         Error::Code::noDigest},
        {"listing that is not a list", {}, R"({"path":"weights.bin"})", bytes,
         "could not be read (The repository listing is not a JSON array); try again", Error::Code::noDigest},
        {"entry without a path", {}, R"([{"type":"file","oid":")" + blob + R"(","size":6}])", bytes,
         "could not be read (The repository listing could not be read: ", Error::Code::noDigest},
        {"entry of a negative size", {}, R"([{"type":"file","oid":")" + blob + R"(","size":-6,"path":"weights.bin"}])",
         bytes, "\"size\" must be a whole number of bytes", Error::Code::noDigest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, since the steps below delete the file and put a directory
        // under its name.
        TempFolder folder;
        const std::string file = folder.file("weights.bin");
        write(file, c.content);
        // Pinned cases have no listing either and so build the error value too, but it goes unused
        // because the pin is chosen first.
        const Result<std::vector<HubTreeEntry>> listing =
            c.listing ? HubTreeEntry::decodeList(*c.listing)
                      : Result<std::vector<HubTreeEntry>>(Error{Error::Code::ioFailed, "it answered HTTP 503"});
        const Result<HubDigest> digest = c.pin ? Result<HubDigest>(*c.pin) : HubDigest::listed(listing, "weights.bin", source);
        // When no digest was found, that error stands in for the verification's result, so the
        // same checks cover both kinds of refusal.
        const Status verified = digest ? digest.value().verify(file, "weights.bin") : Status(digest.error());
        ASSERT_EQ(bool(verified), c.refusal.empty()) << verified.error().message;
        if (!verified) {
            EXPECT_NE(verified.error().message.find(c.refusal), std::string::npos) << verified.error().message;
            EXPECT_EQ(verified.error().code, c.code);
        }
        // Without a digest there is nothing to ask keepsInPlace with.
        if (!digest)
            continue;
        // The expected size is 6 in each case, so the "hello" file differs in size as well as in
        // digest. A file that does not match is a successful answer of false, not an error.
        const Result<bool> kept = digest.value().keepsInPlace(file, std::int64_t(bytes.size()));
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(kept.value(), c.refusal.empty());
        EXPECT_EQ(fs::exists(file), c.refusal.empty()) << "a file that does not match is removed";
        // Neither an absent file nor a folder in its place is kept, and the folder is left for the caller to refuse.
        fs::remove(file);
        // The removal above matters for the matching cases, whose file is still there; for the
        // others it finds nothing and does no harm. Absence must again give false and not an
        // error.
        const Result<bool> absent = digest.value().keepsInPlace(file, std::int64_t(bytes.size()));
        ASSERT_TRUE(absent) << absent.error().message;
        EXPECT_FALSE(absent.value());
        // The name has to be free by now, or no directory could be made under it.
        fs::create_directory(file);
        const Result<bool> directory = digest.value().keepsInPlace(file, std::int64_t(bytes.size()));
        ASSERT_TRUE(directory) << directory.error().message;
        EXPECT_FALSE(directory.value());
        EXPECT_TRUE(fs::is_directory(file));
    }
}
