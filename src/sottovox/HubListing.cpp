#include "HubListing.h"

#include "HubPath.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>

namespace sottovox {

namespace {

using Json = nlohmann::json;

HubError refused(const std::string& why)
{
    return HubError{HubError::Kind::invalidListing, "The model hub's listing was refused: " + why};
}

bool isSha256(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::optional<std::int64_t> size(const Json& object)
{
    const auto found = object.find("size");
    if (found == object.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0)
        return std::nullopt;
    return found->get<std::int64_t>();
}

// The real size and checksum of a large file live in its "lfs" entry, the SHA-256 under "oid".
Result<HubListing::File, HubError> readFile(const Json& entry, const std::string& path)
{
    HubListing::File file{path, 0, std::nullopt};
    const Json* sizing = &entry;
    if (const auto lfs = entry.find("lfs"); lfs != entry.end() && lfs->is_object()) {
        sizing = &*lfs;
        if (const auto sum = lfs->find("oid"); sum != lfs->end() && sum->is_string()) {
            std::string text = sum->get<std::string>();
            if (text.rfind("sha256:", 0) == 0)
                text.erase(0, 7);
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
            if (!isSha256(text))
                return refused("\"" + path + "\" has a malformed checksum");
            file.sha256 = text;
        }
    }
    const auto bytes = size(*sizing);
    if (!bytes)
        return refused("\"" + path + "\" has no usable size");
    file.size = *bytes;
    return file;
}

} // namespace

Result<std::vector<HubListing::File>, HubError> HubListing::walk(const FolderFetch& fetch, int maximumDepth,
                                                                int maximumEntries)
{
    std::vector<File> files;
    std::deque<std::string> pending{""};
    std::set<std::string> visited{""};
    int entries = 0;
    while (!pending.empty()) {
        const std::string folder = pending.front();
        pending.pop_front();
        auto text = fetch(folder);
        if (!text)
            return text.error();
        const Json listing = Json::parse(text.value(), nullptr, false);
        if (!listing.is_array())
            return refused("it is not a JSON list of entries");
        for (const Json& entry : listing) {
            if (++entries > maximumEntries)
                return refused("it names more than " + std::to_string(maximumEntries) + " entries");
            if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()
                || !entry.contains("type") || !entry["type"].is_string())
                return refused("an entry has no path or type");
            const std::string path = entry["path"].get<std::string>();
            if (!HubPath::isSafeRelative(path))
                return refused("the path \"" + path + "\" is not a plain relative path");
            if (!folder.empty() && path.rfind(folder + "/", 0) != 0)
                return refused("\"" + path + "\" lies outside the listed folder \"" + folder + "\"");
            if (HubPath::depth(path) > maximumDepth)
                return refused("\"" + path + "\" is nested more than " + std::to_string(maximumDepth) + " deep");
            const std::string type = entry["type"].get<std::string>();
            if (type == "directory") {
                if (visited.insert(path).second)
                    pending.push_back(path);
            } else if (type == "file") {
                auto file = readFile(entry, path);
                if (!file)
                    return file.error();
                files.push_back(std::move(file.value()));
            }
        }
    }
    return files;
}

} // namespace sottovox
