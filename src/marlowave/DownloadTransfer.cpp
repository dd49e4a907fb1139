/*
 * Fetches one URL into a side file and puts it in place once it is complete, riding out broken
 * connections on the way. transferFile prepares the folder and the side file, transferWithRetries
 * loops over HttpSession::download, and judge turns each result into the next step. One FileRange
 * lives across the attempts: download records the file's validator in it and the loop sets its
 * offset from the bytes on disk, so the next request can continue. The transfer policy is shared
 * between threads behind a mutex and copied once per transfer.
 */
#include "DownloadUtils.h"

#include "FormattedNumber.h"

#include <mlrt/FileReplacement.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

std::mutex policyMutex;
DownloadUtils::TransferPolicy policy;

bool isRetriedStatus(long status)
{
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// What one attempt came to: done, a failure to retry, a restart from the first byte, or a final failure.
struct Outcome {
    enum class Next { done, retry, restart, fail } next;
    std::optional<Error> error;
};

Outcome judge(const Result<HttpResponse>& response, const std::string& url)
{
    if (!response) {
        // These two kinds may pass on another try. Other errors, such as a file that cannot be
        // written or a body over its limit, end the transfer at once.
        const bool broken = response.error().kind == Error::Kind::transport ||
                            response.error().kind == Error::Kind::invalidResponse;
        return {broken ? Outcome::Next::retry : Outcome::Next::fail, response.error()};
    }
    const long status = response->statusCode;
    if (response->resumeMismatch)
        return {Outcome::Next::restart, Error{Error::Kind::integrity, url + " answered the resumed request with another "
                                                                            "part or another version of the file"}};
    // 416 means the offset lies outside the file, 412 that a condition on the request did not
    // hold; asking again from the same offset would not help, so the file starts over.
    if (status == 412 || status == 416)
        return {Outcome::Next::restart, HttpSession::statusError(response.value(), url, HttpSession::fileName(url))};
    if (isRetriedStatus(status))
        return {Outcome::Next::retry, HttpSession::statusError(response.value(), url, HttpSession::fileName(url))};
    if (status < 200 || status > 299)
        return {Outcome::Next::fail, HttpSession::statusError(response.value(), url, HttpSession::fileName(url))};
    // bodyBytes is the position in the whole file, not the bytes of this attempt: a 206 with
    // "bytes 100-199/1000" ends at 200 of 1000 and is retried from there.
    if (response->totalBytes && response->bodyBytes < *response->totalBytes)
        return {Outcome::Next::retry, Error{Error::Kind::transport, "The transfer from " + url + " broke off after " +
                                                                        std::to_string(response->bodyBytes) + " of " +
                                                                        std::to_string(*response->totalBytes) + " bytes"}};
    return {Outcome::Next::done, std::nullopt};
}

void wait(const DownloadUtils::TransferPolicy& rules, double seconds)
{
    if (rules.sleep)
        rules.sleep(seconds);
    else
        std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
}

std::int64_t sizeOf(const std::string& path)
{
    // The error_code overload does not throw; a side file that is not there counts as 0 bytes,
    // which makes the next attempt a full download.
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The attempts of one file: resumed after a retried failure, started afresh once on 412 or 416.
Status transferWithRetries(const std::string& url, const std::string& temporary, double timeoutSeconds,
                           std::optional<std::int64_t> expectedSize, const HttpSession::Progress& report)
{
    // A copy, so a policy set while this transfer runs applies from the next one on.
    const DownloadUtils::TransferPolicy rules = DownloadUtils::transferPolicy();
    const Result<DownloadUtils::Request> request = DownloadUtils::makeRequest(url);
    if (!request)
        return request.error();
    const std::vector<std::string>& headers = request->headers;
    HttpSession::FileRange range{0, expectedSize, std::nullopt};
    bool restarted = false;
    for (int failures = 0;;) {
        auto response = DownloadUtils::sharedSession().download(url, temporary, timeoutSeconds, report, headers, &range);
        Outcome outcome = judge(response, url);
        if (outcome.next == Outcome::Next::done)
            return std::nullopt;
        if (outcome.next == Outcome::Next::restart && !restarted) {
            restarted = true;
            // With offset 0 no Range header is sent, and the 200 answer cuts the side file back to
            // nothing before writing. A restart does not count as a failure and has no wait.
            range.offset = 0;
            range.validator.reset();
            DownloadUtils::logger().warning(outcome.error->description() + "; starting the file again");
            continue;
        }
        // A second restart also ends here, so a server that keeps answering 416 cannot loop the
        // transfer forever.
        if (outcome.next != Outcome::Next::retry || ++failures >= rules.attempts)
            return outcome.error;
        // Taken from disk, since a broken attempt returns an Error without a byte count. An answer
        // such as 503 stores nothing and leaves the earlier bytes to resume from.
        range.offset = sizeOf(temporary);
        // With the default policy of 4 attempts and 1 s, the waits are 1, 2 and 4 s; the fourth
        // failure is returned instead.
        const double delay = rules.firstRetryDelaySeconds * std::pow(2.0, failures - 1);
        DownloadUtils::logger().warning(outcome.error->description() + ". Resuming at byte " + std::to_string(range.offset) +
                                        " in " + formattedNumber("%.1f", delay) + "s.");
        wait(rules, delay);
    }
}

}

DownloadUtils::TransferPolicy DownloadUtils::transferPolicy()
{
    std::lock_guard lock(policyMutex);
    return policy;
}

void DownloadUtils::setTransferPolicy(TransferPolicy rules)
{
    std::lock_guard lock(policyMutex);
    policy = std::move(rules);
}

Status DownloadUtils::transferFile(const std::string& url, const std::string& destination,
                                   const ProgressHandler& progress, double timeoutSeconds,
                                   std::optional<std::int64_t> expectedSize)
{
    std::error_code error;
    fs::create_directories(fs::path(destination).parent_path(), error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create the folder of " + destination + ": " + error.message(), 0,
                     destination};
    mlrt::Result<mlrt::FileReplacement> replacement = mlrt::FileReplacement::begin(destination);
    if (!replacement)
        return Error{Error::Kind::fileSystem, replacement.error().message, 0, destination};
    HttpSession::Progress report;
    if (progress) {
        report = [&progress](std::int64_t received, std::int64_t total) {
            // An unknown total arrives as -1 and reports nothing. The last step is held back too,
            // so 1.0 is reported only after the commit below has succeeded.
            if (total > 0 && received < total)
                progress(static_cast<double>(received) / static_cast<double>(total));
        };
    }
    // Gated repositories need the token for their files too; makeRequest sends it to the hub's origin only.
    if (Status failed = transferWithRetries(url, replacement.value().sidePath(), timeoutSeconds, expectedSize, report))
        return failed;
    if (mlrt::Status placed = replacement.value().commit(); !placed)
        return Error{Error::Kind::fileSystem, placed.error().message, 0, destination};
    if (progress)
        progress(1.0);
    return std::nullopt;
}

}
