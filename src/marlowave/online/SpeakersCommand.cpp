#include "SpeakersCommand.h"

#include "SpeakerDatabaseFile.h"
#include "marlowave/FormattedNumber.h"

#include <mlrt/NumberArgument.h>

#include <optional>
#include <set>

namespace marlowave {

namespace {

constexpr const char* usage =
    "Usage: marlowave-diarize speakers FILE.json list\n"
    "       marlowave-diarize speakers FILE.json merge SOURCE INTO [--name NAME]\n"
    "       marlowave-diarize speakers FILE.json remove ID\n"
    "       marlowave-diarize speakers FILE.json prune --inactive-days DAYS | --similar [--threshold DISTANCE]\n"
    "       marlowave-diarize speakers FILE.json reassign SEGMENT FROM TO\n"
    "       marlowave-diarize speakers FILE.json permanent ID | revoke ID | revoke --all\n"
    "       marlowave-diarize speakers FILE.json import OTHER.json\n"
    "       marlowave-diarize speakers FILE.json reset [--all]\n"
    "Permanent speakers are never merged away, removed or pruned, and reset keeps them unless --all is given.\n"
    "import adds or updates every speaker saved in OTHER.json: an updated speaker keeps its name, a new one is\n"
    "named by its id, and a permanent mark is added, never taken away.";

struct Failure {
    int status;
    std::string message;
};

using Outcome = std::optional<Failure>;
using Words = std::vector<std::string>;

Failure badArguments(const std::string& problem)
{
    return {2, problem + "\n" + usage};
}

// A century of days keeps the cut-off inside the clock's range; cosine distances run from 0 to 2.
const mlrt::NumberArgument daysArgument{"--inactive-days", "a number of days", 0, 36500};
const mlrt::NumberArgument thresholdArgument{"--threshold", "a distance", 0, 2};

Outcome known(const SpeakerManager& database, const std::string& id)
{
    if (!database.hasSpeaker(id))
        return Failure{1, "No speaker with the id " + id};
    return std::nullopt;
}

// The speaker may be changed: it exists and is not permanent.
Outcome changeable(const SpeakerManager& database, const std::string& id)
{
    if (Outcome missing = known(database, id))
        return missing;
    if (database.getSpeaker(id)->isPermanent())
        return Failure{1, "Speaker " + id + " is permanent and is kept"};
    return std::nullopt;
}

std::set<std::string> idSet(const SpeakerManager& database)
{
    const std::vector<std::string> ids = database.speakerIds();
    return {ids.begin(), ids.end()};
}

Outcome list(const SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (!words.empty())
        return badArguments("list takes no arguments");
    out << "ID\tNAME\tSPEECH\tUPDATES\tHISTORY\tPERMANENT\n";
    for (const std::string& id : database.listSpeakerIds()) {
        const SpeakerManager::SpeakerPointer speaker = database.getSpeaker(id);
        out << id << "\t" << speaker->name() << "\t" << formattedNumber("%.1f", speaker->duration()) << "s\t"
            << speaker->updateCount() << "\t" << speaker->rawEmbeddings().size() << "\t"
            << (speaker->isPermanent() ? "yes" : "no") << "\n";
    }
    const SpeakerStatistics statistics = database.globalStatistics();
    out << statistics.speakerCount << " speakers, " << formattedNumber("%.1f", statistics.totalDuration)
        << "s of speech, " << statistics.speakersWithHistory << " with history, average confidence "
        << formattedNumber("%.2f", statistics.averageConfidence) << "\n";
    return std::nullopt;
}

Outcome merge(SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (words.size() != 2 && !(words.size() == 4 && words[2] == "--name"))
        return badArguments("merge takes SOURCE INTO [--name NAME]");
    const std::string& source = words[0];
    const std::string& into = words[1];
    if (source == into)
        return Failure{1, "A speaker cannot be merged into itself"};
    if (Outcome refused = changeable(database, source))
        return refused;
    if (Outcome missing = known(database, into))
        return missing;
    database.mergeSpeaker(source, into, words.size() == 4 ? std::optional<std::string>(words[3]) : std::nullopt);
    out << "Merged " << source << " into " << into << "\n";
    return std::nullopt;
}

Outcome remove(SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (words.size() != 1)
        return badArguments("remove takes one ID");
    if (Outcome refused = changeable(database, words[0]))
        return refused;
    database.removeSpeaker(words[0]);
    out << "Removed " << words[0] << "\n";
    return std::nullopt;
}

// Removes the speakers unheard for the given days, or merges the pairs that sound alike.
Outcome prune(SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (words.size() == 2 && words[0] == "--inactive-days") {
        const mlrt::Result<double> days = daysArgument.read(words[1]);
        if (!days)
            return badArguments(days.error().message);
        const std::set<std::string> before = idSet(database);
        database.removeSpeakersInactiveFor(days.value() * 86400.0);
        const std::set<std::string> after = idSet(database);
        for (const std::string& id : before)
            if (!after.count(id))
                out << "Removed " << id << "\n";
        out << before.size() - after.size() << " speakers removed\n";
        return std::nullopt;
    }
    if (!words.empty() && words[0] == "--similar" && (words.size() == 1 || (words.size() == 3 && words[1] == "--threshold"))) {
        std::optional<float> threshold;
        if (words.size() == 3) {
            const mlrt::Result<double> value = thresholdArgument.read(words[2]);
            if (!value)
                return badArguments(value.error().message);
            threshold = static_cast<float>(value.value());
        }
        int merged = 0;
        for (const MergeablePair& pair : database.findMergeablePairs(threshold)) {
            if (!database.hasSpeaker(pair.mergeId) || !database.hasSpeaker(pair.keepId) ||
                database.getSpeaker(pair.mergeId)->isPermanent())
                continue;
            database.mergeSpeaker(pair.mergeId, pair.keepId);
            out << "Merged " << pair.mergeId << " into " << pair.keepId << "\n";
            ++merged;
        }
        out << merged << " speakers merged\n";
        return std::nullopt;
    }
    return badArguments("prune takes --inactive-days DAYS or --similar [--threshold DISTANCE]");
}

Outcome reassign(SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (words.size() != 3)
        return badArguments("reassign takes SEGMENT FROM TO");
    for (const std::string& id : {words[1], words[2]})
        if (Outcome missing = known(database, id))
            return missing;
    if (!database.reassignSegment(words[0], words[1], words[2]))
        return Failure{1, "Speaker " + words[1] + " holds no segment " + words[0]};
    out << "Reassigned segment " << words[0] << " from " << words[1] << " to " << words[2] << "\n";
    return std::nullopt;
}

Outcome permanent(SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (words.size() != 1)
        return badArguments("permanent takes one ID");
    if (Outcome missing = known(database, words[0]))
        return missing;
    database.makeSpeakerPermanent(words[0]);
    out << "Speaker " << words[0] << " is permanent\n";
    return std::nullopt;
}

// Takes the permanent mark from one speaker, or from all of them.
Outcome revoke(SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (words.size() != 1)
        return badArguments("revoke takes one ID or --all");
    if (words[0] == "--all") {
        const std::size_t marked = database.permanentSpeakerIds().size();
        database.resetPermanentFlags();
        out << marked << " speakers are no longer permanent\n";
        return std::nullopt;
    }
    if (Outcome missing = known(database, words[0]))
        return missing;
    database.revokePermanence(words[0]);
    out << "Speaker " << words[0] << " is no longer permanent\n";
    return std::nullopt;
}

// All or nothing: one speaker of the other file that the database cannot hold refuses the import.
Outcome importFrom(SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (words.size() != 1)
        return badArguments("import takes one OTHER.json");
    auto speakers = SpeakerDatabaseFile::load(words[0]);
    if (!speakers)
        return Failure{1, speakers.error().message};
    for (const SpeakerManager::SpeakerPointer& speaker : speakers.value())
        if (const std::size_t size = speaker->currentEmbedding().size(); size != SpeakerManager::embeddingSize)
            return Failure{1, "Speaker " + speaker->id() + " of " + words[0] + " has a voice print of " +
                                  std::to_string(size) + " values, not " + std::to_string(SpeakerManager::embeddingSize)};
    for (const SpeakerManager::SpeakerPointer& speaker : speakers.value()) {
        out << (database.hasSpeaker(speaker->id()) ? "Updated " : "Inserted ") << speaker->id() << "\n";
        database.upsertSpeaker(*speaker);
    }
    out << speakers->size() << " speakers imported\n";
    return std::nullopt;
}

Outcome reset(SpeakerManager& database, const Words& words, std::ostream& out)
{
    const bool all = words.size() == 1 && words[0] == "--all";
    if (!words.empty() && !all)
        return badArguments("reset takes nothing or --all");
    const std::int64_t before = database.speakerCount();
    database.reset(!all);
    const std::int64_t kept = database.speakerCount();
    out << before - kept << " speakers removed, " << kept << " kept\n";
    return std::nullopt;
}

Outcome run(SpeakerManager& database, const std::string& operation, const Words& words, std::ostream& out)
{
    if (operation == "list")
        return list(database, words, out);
    if (operation == "merge")
        return merge(database, words, out);
    if (operation == "remove")
        return remove(database, words, out);
    if (operation == "prune")
        return prune(database, words, out);
    if (operation == "reassign")
        return reassign(database, words, out);
    if (operation == "permanent")
        return permanent(database, words, out);
    if (operation == "revoke")
        return revoke(database, words, out);
    if (operation == "import")
        return importFrom(database, words, out);
    if (operation == "reset")
        return reset(database, words, out);
    return badArguments("Unknown operation: " + operation);
}

}

int runSpeakersCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.size() < 2) {
        err << usage << "\n";
        return 2;
    }
    const std::string& path = arguments[0];
    auto speakers = SpeakerDatabaseFile::load(path);
    if (!speakers) {
        err << "Error: " << speakers.error().message << "\n";
        return 1;
    }
    SpeakerManager database;
    database.initializeKnownSpeakers(speakers.value(), SpeakerInitializationMode::overwrite, false);
    const std::string& operation = arguments[1];
    const Outcome failed = run(database, operation, Words(arguments.begin() + 2, arguments.end()), out);
    if (failed) {
        err << (failed->status == 1 ? "Error: " : "") << failed->message << "\n";
        return failed->status;
    }
    if (operation == "list")
        return 0;
    if (Status saved = SpeakerDatabaseFile::save(path, database)) {
        err << "Error: " << saved->message << "\n";
        return 1;
    }
    return 0;
}

}
