#pragma once

#include "HubClient.h"
#include "TokenizerHub.h"

namespace sottovox {

// Tokenizer loading through the model hub: a published tokenizer lands in the client's folder of its
// repository, "<download base>/models/<owner>/<name>/tokenizer.json".
class HubTokenizerDownload : public TokenizerHub {
public:
    explicit HubTokenizerDownload(HubClient client) : m_client(std::move(client)) {}

    std::string localRepositoryFolder(const std::string& repository) const override;
    Result<std::shared_ptr<const BpeTokenizer>, WhisperError> downloadTokenizer(const std::string& repository) override;

private:
    HubClient m_client;
};

} // namespace sottovox
