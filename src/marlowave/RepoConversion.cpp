/*
 * Builds a repository folder by downloading its source files, checking each one and running a
 * converter over them. fetchAndConvert drives the steps: every source must pass transfer, size and
 * digest checks before conversion starts, and the README comes last. A Status that holds a value
 * is a failure, so the tests here read "if (failed)" for trouble, while a Result is true on
 * success.
 */
#include "RepoConversion.h"

#include "DownloadUtils.h"
#include "ListedDigest.h"
#include "ModelRegistry.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace marlowave {

namespace {

// Where the application keeps the user's token.
const std::string tokenSetting = "Settings > Speakers > Model Hub Token";

// What to do about a gated file the hub refused, from what the request carried.
std::string advice(const std::string& page, const std::string& url)
{
    // The order of the checks matters: first no token at all, then a token that this address does
    // not receive, and last a token that was sent and refused.
    if (!DownloadUtils::hasAccessToken())
        return "It needs a model-hub access token: accept the conditions of " + page + " with your account, enter the "
               "account's token in " + tokenSetting + " (or set HF_TOKEN), then try again.";
    if (!DownloadUtils::carriesToken(url))
        return "No token was sent: a token goes only over https to the model hub's own address, and " +
               ModelRegistry::baseURL() + " is not one. Accept the conditions of " + page + " with your account, then "
               "fetch it from the hub's https address.";
    return "The model hub refused the token: accept the conditions of " + page + " with the token's account (the token "
           "is the one in " + tokenSetting + " or HF_TOKEN), then try again.";
}

Error refused(const RepoConversion::Source& source, const std::string& url, const Error& failure)
{
    const std::string page = ModelRegistry::baseURL() + "/" + source.repository;
    // Keeps the original kind and status code, so callers can still tell a 401 from a 403 after
    // the text has been replaced.
    return Error{failure.kind, source.repository + " (" + source.path + ") is gated. " + advice(page, url), failure.statusCode};
}

Status checkSize(const RepoConversion::Source& source, const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // Without a pinned size nothing is checked here, not even that the file exists. With one, an
    // unreadable file is reported as 0 bytes, and 885,000 bytes against a pinned 885,098 is an
    // integrity error.
    if (source.size && (error || static_cast<std::int64_t>(size) != *source.size))
        return Error{Error::Kind::integrity, source.path + " arrived with " + std::to_string(error ? 0 : size) +
                                                 " bytes, not the " + std::to_string(*source.size) + " published"};
    return std::nullopt;
}

// The pinned digest where there is one, else the one the hub's listing at the pinned revision gives.
Result<mlrt::HubDigest> digestOf(const RepoConversion::Source& source)
{
    if (source.sha256)
        return mlrt::HubDigest{mlrt::HubDigest::Kind::sha256, *source.sha256, "its pinned digest"};
    return ListedDigest::fetch(source.repository, source.revision, source.path);
}

// Failing to obtain a digest counts as a failure, so a file without a known digest is not
// accepted.
Status checkDigest(const RepoConversion::Source& source, const fs::path& file)
{
    const Result<mlrt::HubDigest> digest = digestOf(source);
    if (!digest)
        return digest.error();
    return ListedDigest::verify(digest.value(), file.string(), source.path);
}

// Runs the steps in sequence, each only if the one before left no error. The cheap size check goes
// first, so a truncated file is reported by its length before anything is hashed.
Status fetch(const RepoConversion::Source& source, const fs::path& work)
{
    auto url = ModelRegistry::resolveModelURL(source.repository, source.path, source.revision);
    if (!url)
        return url.error();
    DownloadUtils::logger().info("Downloading " + source.path + " from " + source.repository);
    const fs::path file = work / source.localName;
    Status failed = DownloadUtils::transferFile(url.value(), file.string(), DownloadUtils::makeProgressLogger(source.path, 200'000'000),
                                                DownloadUtils::transferPolicy().idleTimeoutSeconds, source.size);
    // Only a gated source gets the advice about tokens; the same codes from an open repository
    // pass through unchanged.
    if (failed && source.gated && (failed->statusCode == 401 || failed->statusCode == 403))
        return refused(source, url.value(), *failed);
    if (!failed)
        failed = checkSize(source, file);
    if (!failed)
        failed = checkDigest(source, file);
    // Removes a file that failed a check, so that it does not stay behind under the name the
    // converter looks for.
    if (failed) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    return failed;
}

Status writeReadme(const std::string& text, const std::string& folder)
{
    if (text.empty())
        return std::nullopt;
    std::ofstream readme(fs::path(folder) / "README.txt", std::ios::trunc);
    readme << text;
    if (!readme)
        return Error{Error::Kind::fileSystem, "Could not write the README of " + folder, 0, folder};
    return std::nullopt;
}

}

// An unavailable reason ends the call before anything is created or fetched, so the recipe's
// sources may hold empty fields in that case.
Status RepoConversion::fetchAndConvert(const std::string& folder) const
{
    if (!unavailableReason.empty())
        return Error{Error::Kind::fileNoSuchFile, unavailableReason};
    const fs::path work = fs::path(folder) / ".sources";
    std::error_code error;
    fs::create_directories(work, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + work.string() + ": " + error.message(), 0, work.string()};
    Status result;
    for (const Source& source : sources)
        if ((result = fetch(source, work)))
            break;
    if (!result) {
        DownloadUtils::logger().info("Converting into " + folder);
        result = convert(work.string(), folder);
    }
    // Runs after success and failure alike, and its own error is ignored so that it cannot hide
    // the result.
    fs::remove_all(work, error);
    // The README is written only after a successful conversion, and failing to write it fails the
    // whole call.
    return result ? result : writeReadme(readme, folder);
}

}
