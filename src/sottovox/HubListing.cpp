/*
 * Walks a repository tree breadth first: each folder's JSON listing is fetched and decoded, its
 * files are collected and its subfolders join the queue. The first failed fetch, undecodable
 * listing or refused entry ends the walk with an error, so no partial list is returned.
 */
#include "HubListing.h"

#include "HubPath.h"

#include <deque>
#include <set>

namespace sottovox {

namespace {

HubError refused(const std::string& why)
{
    return HubError{HubError::Kind::invalidListing, "The model hub's listing was refused: " + why};
}

} // namespace

Result<std::vector<mlrt::HubTreeEntry>, HubError> HubListing::walk(const FolderFetch& fetch, int maximumDepth,
                                                                  int maximumEntries)
{
    std::vector<mlrt::HubTreeEntry> files;
    std::deque<std::string> pending{""};
    // Holds every folder ever queued, so one listed twice is fetched once.
    std::set<std::string> visited{""};
    int entries = 0;
    while (!pending.empty()) {
        const std::string folder = pending.front();
        pending.pop_front();
        auto text = fetch(folder);
        if (!text)
            return text.error();
        mlrt::Result<std::vector<mlrt::HubTreeEntry>> listing = mlrt::HubTreeEntry::decodeList(text.value());
        if (!listing)
            return refused(listing.error().message);
        for (mlrt::HubTreeEntry& entry : listing.value()) {
            // Counts entries of all folders and types together, which also bounds the number of
            // fetches.
            if (++entries > maximumEntries)
                return refused("it names more than " + std::to_string(maximumEntries) + " entries");
            const std::string& path = entry.path;
            if (!HubPath::isSafeRelative(path))
                return refused("the path \"" + path + "\" is not a plain relative path");
            // The added "/" matters: under folder "a", "a/x" passes but "ab/x" and "a" itself are
            // refused.
            if (!folder.empty() && path.rfind(folder + "/", 0) != 0)
                return refused("\"" + path + "\" lies outside the listed folder \"" + folder + "\"");
            if (HubPath::depth(path) > maximumDepth)
                return refused("\"" + path + "\" is nested more than " + std::to_string(maximumDepth) + " deep");
            // Entries of other types are skipped, though counted.
            if (entry.type == "directory") {
                if (visited.insert(path).second)
                    pending.push_back(path);
            } else if (entry.type == "file") {
                files.push_back(std::move(entry));
            }
        }
    }
    return files;
}

} // namespace sottovox
