#pragma once

#include "AppLogger.h"
#include "HttpSession.h"
#include "Result.h"

#include <functional>
#include <ostream>
#include <string>

namespace marlowave {

// Fetches one small resource file to a fixed place, or keeps the copy already there.
class AssetDownloader {
public:
    // How the received body is stored: written atomically from memory, or moved from a temporary file.
    enum class TransferMode { data, file };

    struct Descriptor {
        std::string description;
        std::string remoteURL;
        std::string destinationPath;
        bool skipIfExists = true;
        TransferMode transferMode = TransferMode::data;
    };

    static constexpr double timeoutSeconds = 60.0;

    // The destination path; a status outside 200–299 (or no HTTP answer, status −1) stores nothing.
    static Result<std::string> ensureAsset(const Descriptor& descriptor, const HttpSession& session,
                                           const AppLogger& logger);
    static Result<std::string> fetchData(const std::string& url, const std::string& description,
                                         const HttpSession& session, const AppLogger& logger);

    static Status writeDataAtomically(const std::string& bytes, const std::string& destination);
    // The same with the bytes written by `write` into a stream, for output too large to hold at once;
    // `write` returns false when it could not make them.
    static Status writeAtomically(const std::function<bool(std::ostream&)>& write, const std::string& destination);
};

}
