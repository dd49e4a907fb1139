#pragma once

#include "AppLogger.h"
#include "HttpSession.h"
#include "Repo.h"
#include "RepoConversion.h"
#include "Result.h"

#include <mlrt/ComputeUnits.h>
#include <mlrt/HubDigest.h>
#include <mlrt/HubTreeEntry.h>
#include <mlrt/Model.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlowave {

// The package's model-hub client: requests with retries, repository listing, file and repository
// downloads, and loading compiled models from the local store.
class DownloadUtils {
public:
    using ProgressHandler = std::function<void(double fraction)>;
    using Sleeper = std::function<void(double seconds)>;
    // The user's token, none, or why it could not be had.
    using TokenSource = std::function<Result<std::optional<std::string>>()>;
    using ModelMap = std::map<std::string, mlrt::Model>;

    struct Request {
        std::string url;
        std::vector<std::string> headers;
    };

    // Limits on what a listing may make us walk; a listing beyond them is refused, not followed.
    static constexpr int maxListingDepth = 16;
    static constexpr std::int64_t maxListingEntries = 100000;
    // A file transfer that receives nothing for this long is dropped (and retried).
    static constexpr double fileTimeoutSeconds = 30.0;
    static constexpr double listingTimeoutSeconds = 30.0;

    // How file transfers ride out a bad line: a 408, 429 or 5xx answer and a dropped or stalled
    // connection are retried, resuming from the bytes received, after waits that double each time.
    struct TransferPolicy {
        int attempts = 4;
        double firstRetryDelaySeconds = 1.0;
        // Replaces fileTimeoutSeconds where the package passes it; tests shorten both.
        double idleTimeoutSeconds = fileTimeoutSeconds;
        Sleeper sleep; // empty: the thread sleeps
    };
    static TransferPolicy transferPolicy();
    static void setTransferPolicy(TransferPolicy policy);

    static const AppLogger& logger();
    static const HttpSession& sharedSession();

    // The token goes only to the configured hub's own https origin (scheme, host and port); a token that
    // holds a control character is refused, naming where it came from.
    static Result<Request> makeRequest(const std::string& url);
    // Whether a request to url may carry the token.
    static bool carriesToken(const std::string& url);
    // HF_TOKEN, HUGGINGFACEHUB_API_TOKEN or HUGGING_FACE_HUB_TOKEN when one is set, else the token source's.
    static Result<std::optional<std::string>> resolveAccessToken();
    // Whether a token is in force: false when none is, or it could not be had.
    static bool hasAccessToken();
    // Where the user's own token comes from (an application keeps it as a secret); asked on the
    // downloading thread, only when no environment variable gives a token. An empty token means none; an
    // error fails the request that needed the token.
    static void setAccessTokenSource(TokenSource source);
    static bool looksLikeHTML(std::string_view bytes);
    // maxRetries counts attempts (at least 1); waits double from baseDelay between them.
    static Result<std::string> fetchWithRetry(const std::string& url, const std::string& description, int maxRetries,
                                              double baseDelay, const Sleeper& sleep = {});

    static Result<std::vector<mlrt::HubTreeEntry>> listRepoFiles(Repo repo, const std::string& path);
    // Keeps a destination already in place only when it matches the digest, and removes it otherwise; a
    // transfer of the wrong size or digest fails and is removed.
    static Status downloadFile(Repo repo, const std::string& path, const std::string& destination,
                               std::int64_t expectedSize, const ProgressHandler& progress, double timeoutSeconds,
                               const mlrt::HubDigest& digest);
    // Fetches url into destination through a temporary file beside it, with the transfer policy's
    // retries; a known size bounds the transfer and must be met.
    static Status transferFile(const std::string& url, const std::string& destination, const ProgressHandler& progress,
                               double timeoutSeconds, std::optional<std::int64_t> expectedSize = std::nullopt);
    // A reporter in steps of 10 % for files over 100,000,000 bytes; nothing for smaller ones.
    static ProgressHandler makeProgressLogger(const std::string& path, std::int64_t expectedSize);

    // Fetches the required models and top-level ".json"/".txt" files into a staging folder, then
    // renames it into place, so the repository folder exists only when complete. The diarizer
    // repository, and any repository given a conversion, is converted from its sources instead.
    static Status downloadRepo(Repo repo, const std::string& directory, const std::optional<std::string>& variant);
    static Status downloadDirectory(Repo repo, const std::string& path, const std::string& base);

    // Downloads the repository folder when it is missing, made by `conversion` when given, then loads
    // the named models from it.
    static Result<ModelMap> loadModels(Repo repo, const std::vector<std::string>& modelNames,
                                       const std::string& directory, const mlrt::ModelConfiguration& configuration,
                                       const std::optional<std::string>& variant = std::nullopt,
                                       const RepoConversion* conversion = nullptr);
    // On a failed first load that a retry may mend: purge the repository folder and load once more, which
    // downloads it; the second attempt's error is the answer. The retry is told through `log`. A final
    // failure (Error::isFinal) is the answer at once, and the folder stays.
    static Result<ModelMap> loadModelsWithRecovery(Repo repo, const std::vector<std::string>& modelNames,
                                                   const std::string& directory, const mlrt::ModelConfiguration& configuration,
                                                   const std::optional<std::string>& variant = std::nullopt,
                                                   const RepoConversion* conversion = nullptr, const AppLogger& log = logger());

    // $XDG_DATA_HOME/Marlowave/Models, or ~/.local/share/Marlowave/Models.
    static std::string defaultModelsRoot();

private:
    static Status downloadDirectory(Repo repo, const std::string& path, const std::string& base, int depth,
                                    std::int64_t& entriesSeen);
    static Status downloadRepoInto(Repo repo, const std::string& directory, const std::optional<std::string>& variant,
                                   const RepoConversion* conversion);
    static Status walkListing(Repo repo, const std::string& staging, const std::optional<std::string>& variant);
};

}
