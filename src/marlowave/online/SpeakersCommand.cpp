/*
 * Carries out one operation on a saved speaker database, given as command-line words. parse first
 * turns the words into an Action, a stored call waiting for a database, or into a Failure.
 * runSpeakersCommand then takes the lock if the operation changes anything, loads the file into a
 * SpeakerManager, runs the Action on it, and saves only if the Action returned no Failure.
 * Operations that name speakers check the ids before changing anything, and tell what they did on
 * the output stream.
 */
#include "SpeakersCommand.h"

#include "SpeakerDatabaseFile.h"
#include "TerminalText.h"
#include "marlowave/FormattedNumber.h"

#include <mlrt/NumberArgument.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <variant>

namespace marlowave {

namespace {

// parse and its helpers hold the same rules in code, so a changed operation or option has to be
// changed in both places.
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

// The status becomes the exit status: 1 when the operation or the file fails, 2 when the arguments
// are wrong.
struct Failure {
    int status;
    std::string message;
};

using Outcome = std::optional<Failure>;
using Words = std::vector<std::string>;
// An operation whose arguments have been read, waiting for the database.
using Action = std::function<Outcome(SpeakerManager&, std::ostream&)>;
using Parsed = std::variant<Action, Failure>;

Failure badArguments(const std::string& problem)
{
    return {2, problem + "\n" + usage};
}

// A century of days keeps the cut-off inside the clock's range; cosine distances run from 0 to 2.
const mlrt::NumberArgument daysArgument{"--inactive-days", "a number of days", 0, 36500};
const mlrt::NumberArgument thresholdArgument{"--threshold", "a distance", 0, 2};

// An empty Outcome means the caller may go on; a Failure is handed straight back as the caller's
// own result.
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
    // The lookup result is dereferenced at once, so this has to come after the check that the
    // speaker exists.
    if (database.getSpeaker(id)->isPermanent())
        return Failure{1, "Speaker " + id + " is permanent and is kept"};
    return std::nullopt;
}

// The set owns its strings, so it can serve as a snapshot to compare with after speakers are
// removed.
std::set<std::string> idSet(const SpeakerManager& database)
{
    const std::vector<std::string> ids = database.speakerIds();
    return {ids.begin(), ids.end()};
}

Outcome list(const SpeakerManager& database, std::ostream& out)
{
    out << "ID\tNAME\tSPEECH\tUPDATES\tHISTORY\tPERMANENT\n";
    for (const std::string& id : database.listSpeakerIds()) {
        const SpeakerManager::SpeakerPointer speaker = database.getSpeaker(id);
        // A saved name may hold tabs or line breaks; terminalText turns them into escapes, so the
        // name stays in its own column and row.
        out << id << "\t" << terminalText(speaker->name()) << "\t" << formattedNumber("%.1f", speaker->duration()) << "s\t"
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
    const std::string& source = words[0];
    const std::string& into = words[1];
    if (source == into)
        return Failure{1, "A speaker cannot be merged into itself"};
    // Only the source must be changeable, since it is the one merged away. The target just has to
    // exist, so a permanent speaker can still take others in.
    if (Outcome refused = changeable(database, source))
        return refused;
    if (Outcome missing = known(database, into))
        return missing;
    // parseMerge lets through two words, or four with "--name" third, so a size of four means that
    // words[3] is the new name.
    database.mergeSpeaker(source, into, words.size() == 4 ? std::optional<std::string>(words[3]) : std::nullopt);
    out << "Merged " << source << " into " << into << "\n";
    return std::nullopt;
}

Outcome remove(SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (Outcome refused = changeable(database, words[0]))
        return refused;
    database.removeSpeaker(words[0]);
    out << "Removed " << words[0] << "\n";
    return std::nullopt;
}

// Finds out who was removed by comparing the ids before and after the call, so each removed
// speaker can be named in the output.
Outcome pruneInactive(SpeakerManager& database, double days, std::ostream& out)
{
    const std::set<std::string> before = idSet(database);
    // The days are turned into seconds: 1.5 days become 129600.
    database.removeSpeakersInactiveFor(days * 86400.0);
    const std::set<std::string> after = idSet(database);
    for (const std::string& id : before)
        if (!after.count(id))
            out << "Removed " << id << "\n";
    // The sizes are unsigned; the difference cannot wrap because a removal adds no ids.
    out << before.size() - after.size() << " speakers removed\n";
    return std::nullopt;
}

Outcome pruneSimilar(SpeakerManager& database, std::optional<float> threshold, std::ostream& out)
{
    int merged = 0;
    // The pairs are found once, before the first merge, and are not worked out again as speakers
    // are joined.
    for (const MergeablePair& pair : database.findMergeablePairs(threshold)) {
        // An earlier merge may have taken away either side of a later pair. With B into A followed
        // by C into B, the second pair is skipped because B is gone. The permanent mark is read
        // last, as it needs a speaker that exists.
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

Outcome reassign(SpeakerManager& database, const Words& words, std::ostream& out)
{
    // The words are SEGMENT FROM TO. With both speakers known to exist, a refusal from
    // reassignSegment can be told as a segment that FROM does not hold.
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
    if (Outcome missing = known(database, words[0]))
        return missing;
    database.makeSpeakerPermanent(words[0]);
    out << "Speaker " << words[0] << " is permanent\n";
    return std::nullopt;
}

// Takes the permanent mark from one speaker, or from all of them.
Outcome revoke(SpeakerManager& database, const Words& words, std::ostream& out)
{
    if (words[0] == "--all") {
        // Counted before the reset, which clears the marks being counted.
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

// All or nothing: the other file is loaded whole or refused.
Outcome importFrom(SpeakerManager& database, const Words& words, std::ostream& out)
{
    auto speakers = SpeakerDatabaseFile::load(words[0]);
    if (!speakers)
        return Failure{1, speakers.error().message};
    for (const SpeakerManager::SpeakerPointer& speaker : speakers.value()) {
        // Asked before the upsert, after which every imported id would be found and be told as
        // updated.
        out << (database.hasSpeaker(speaker->id()) ? "Updated " : "Inserted ") << speaker->id() << "\n";
        database.upsertSpeaker(*speaker);
    }
    out << speakers->size() << " speakers imported\n";
    return std::nullopt;
}

Outcome reset(SpeakerManager& database, const Words& words, std::ostream& out)
{
    const std::int64_t before = database.speakerCount();
    // No words means that permanent speakers are kept; "--all", the one word parse lets through,
    // passes false and drops them too. With 10 speakers of which 3 are permanent, the plain form
    // reports 7 removed and 3 kept.
    database.reset(words.empty());
    const std::int64_t kept = database.speakerCount();
    out << before - kept << " speakers removed, " << kept << " kept\n";
    return std::nullopt;
}

// The operation run with the words as they were given.
Action with(Outcome (*operation)(SpeakerManager&, const Words&, std::ostream&), const Words& words)
{
    // The words are captured by copy because the Action runs after the list given to parse is
    // gone.
    return [operation, words](SpeakerManager& database, std::ostream& out) { return operation(database, words, out); };
}

// The numbers are read and range-checked here, so that a bad one is a usage error and the Action
// carries a ready value.
Parsed parsePrune(const Words& words)
{
    if (words.size() == 2 && words[0] == "--inactive-days") {
        const mlrt::Result<double> days = daysArgument.read(words[1]);
        if (!days)
            return badArguments(days.error().message);
        return Action([days = days.value()](SpeakerManager& database, std::ostream& out) {
            return pruneInactive(database, days, out);
        });
    }
    // Takes "--similar" alone or with "--threshold" and its value. A bare "--similar 0.3" has two
    // words, fits neither form and ends in the usage error below.
    if (!words.empty() && words[0] == "--similar" && (words.size() == 1 || (words.size() == 3 && words[1] == "--threshold"))) {
        // Left empty when no threshold is given, and passed on like that to findMergeablePairs.
        std::optional<float> threshold;
        if (words.size() == 3) {
            const mlrt::Result<double> value = thresholdArgument.read(words[2]);
            if (!value)
                return badArguments(value.error().message);
            threshold = static_cast<float>(value.value());
        }
        return Action([threshold](SpeakerManager& database, std::ostream& out) { return pruneSimilar(database, threshold, out); });
    }
    return badArguments("prune takes --inactive-days DAYS or --similar [--threshold DISTANCE]");
}

// A name is saved as JSON text, which holds only well-formed UTF-8.
bool isUtf8(const std::string& text)
{
    // Building the JSON value does not check the text; dump does, and throws type_error on bytes
    // that are not UTF-8. Trying it here refuses the name before the database is touched.
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

Parsed parseMerge(const Words& words)
{
    // merge indexes words by these two shapes without checking them again.
    if (words.size() != 2 && (words.size() != 4 || words[2] != "--name"))
        return badArguments("merge takes SOURCE INTO [--name NAME]");
    if (words.size() == 4 && !isUtf8(words[3]))
        return badArguments("--name needs UTF-8 text");
    return with(merge, words);
}

// Reads the operation's arguments before any database is opened, so a usage error is told as one.
Parsed parse(const std::string& operation, const Words& words)
{
    // The word counts are settled here and in the two helpers, because the operations index their
    // words directly. An operation that takes more words needs its count changed here as well.
    const std::size_t count = words.size();
    if (operation == "list")
        return count == 0 ? Parsed(Action([](SpeakerManager& database, std::ostream& out) { return list(database, out); }))
                          : badArguments("list takes no arguments");
    if (operation == "merge")
        return parseMerge(words);
    if (operation == "remove")
        return count == 1 ? Parsed(with(remove, words)) : badArguments("remove takes one ID");
    if (operation == "prune")
        return parsePrune(words);
    if (operation == "reassign")
        return count == 3 ? Parsed(with(reassign, words)) : badArguments("reassign takes SEGMENT FROM TO");
    if (operation == "permanent")
        return count == 1 ? Parsed(with(permanent, words)) : badArguments("permanent takes one ID");
    if (operation == "revoke")
        return count == 1 ? Parsed(with(revoke, words)) : badArguments("revoke takes one ID or --all");
    if (operation == "import")
        return count == 1 ? Parsed(with(importFrom, words)) : badArguments("import takes one OTHER.json");
    if (operation == "reset")
        return count == 0 || (count == 1 && words[0] == "--all") ? Parsed(with(reset, words))
                                                                  : badArguments("reset takes nothing or --all");
    return badArguments("Unknown operation: " + operation);
}

// Only status 1 gets the "Error: " prefix; a status 2 message names the problem and goes on with
// the usage text.
int report(const Failure& failure, std::ostream& err)
{
    err << (failure.status == 1 ? "Error: " : "") << failure.message << "\n";
    return failure.status;
}

}

int runSpeakersCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    // The file and the operation are both needed before the indexing and the begin() + 2 below are
    // valid.
    if (arguments.size() < 2) {
        err << usage << "\n";
        return 2;
    }
    const std::string& path = arguments[0];
    const std::string& operation = arguments[1];
    const Parsed parsed = parse(operation, Words(arguments.begin() + 2, arguments.end()));
    if (const Failure* refused = std::get_if<Failure>(&parsed))
        return report(*refused, err);
    // Held from the read to the save, so a change made meanwhile by another run is never lost.
    const bool changes = operation != "list";
    // Declared outside the block so that the lock lasts until the function returns, after the
    // save.
    std::shared_ptr<FileLock> held;
    if (changes) {
        // Told before the lock, which would leave a lock file beside a database that is not there.
        if (Status missing = SpeakerDatabaseFile::present(path))
            return report({1, missing->message}, err);
        // Taken before the file is loaded: a database read before the wait could lack the change
        // that was waited for.
        auto locked = SpeakerDatabaseFile::lock(path, err);
        if (!locked)
            return report({1, locked.error().message}, err);
        held = locked.value();
    }
    auto speakers = SpeakerDatabaseFile::load(path);
    if (!speakers)
        return report({1, speakers.error().message}, err);
    SpeakerManager database;
    database.initializeKnownSpeakers(speakers.value(), SpeakerInitializationMode::overwrite, false);
    // parsed holds an Action here, since a Failure has already returned. A failed operation leaves
    // before the save, so the file keeps its contents even if the database in memory was altered.
    if (const Outcome failed = std::get<Action>(parsed)(database, out))
        return report(*failed, err);
    // list stops here, so it neither locks nor rewrites the file.
    if (!changes)
        return 0;
    // A Status that is set holds an error, the reverse of the Result values above, where being set
    // means success.
    if (Status saved = SpeakerDatabaseFile::save(path, database))
        return report({1, saved->message}, err);
    return 0;
}

}
