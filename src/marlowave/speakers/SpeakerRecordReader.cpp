/*
 * Reads speakers from JSON text as the parser reports it, without building the whole document in
 * memory. RecordEvents keeps a stack of frames that says what each value belongs to; the key
 * tables check and store the values, and a finished record goes to the Take callback. The first
 * wrong record stops decoding but not parsing, so broken syntax or too deep nesting further on is
 * still noticed and reported in its place. readArray and readOne turn the outcome into their
 * results.
 */
#include "SpeakerRecordReader.h"

#include "SpeakerJsonFields.h"

#include <utility>
#include <vector>

namespace marlowave {

namespace {

using namespace speakerjson;

struct Record {
    std::string id;
    Speaker::Fields fields;
    unsigned seen = 0; // a bit for each key of recordKeys read
};

// One item of rawEmbeddings while it is being read; entryFrom turns it into a RawEmbedding once it
// is complete.
struct Entry {
    std::string segmentId;
    std::vector<float> print;
    SpeakerDate timestamp;
    unsigned seen = 0;
};

// A key and how a value stored under it is read. An array or object comes as an empty stand-in: one
// where a value belongs is refused with the same words as any other wrong value, and the arrays of a
// print or history start them empty, to be filled as their items are read.
template <typename Fields>
struct Key {
    const char* name;
    void (*read)(Fields&, const nlohmann::json&);
};

// In the order a missing key is looked for.
const Key<Record> recordKeys[] = {
    {"id", [](Record& record, const nlohmann::json& value) { record.id = text(value, "id"); }},
    {"name", [](Record& record, const nlohmann::json& value) { record.fields.name = text(value, "name"); }},
    {"currentEmbedding",
     [](Record& record, const nlohmann::json& value) {
         record.fields.currentEmbedding = floats(value, "currentEmbedding");
     }},
    {"duration", [](Record& record, const nlohmann::json& value) { record.fields.duration = number(value, "duration"); }},
    {"createdAt", [](Record& record, const nlohmann::json& value) { record.fields.createdAt = date(value, "createdAt"); }},
    {"updatedAt", [](Record& record, const nlohmann::json& value) { record.fields.updatedAt = date(value, "updatedAt"); }},
    {"updateCount",
     [](Record& record, const nlohmann::json& value) { record.fields.updateCount = integer(value, "updateCount"); }},
    {"rawEmbeddings",
     [](Record& record, const nlohmann::json& value) {
         if (!value.is_array())
             throw DecodingError("\"rawEmbeddings\" is not an array");
         // If the key appears twice in a record, the second history replaces the first instead of
         // adding to it.
         record.fields.rawEmbeddings.clear();
     }},
    {"isPermanent",
     [](Record& record, const nlohmann::json& value) { record.fields.isPermanent = boolean(value, "isPermanent"); }},
};

// As in recordKeys, a key's position is its bit in seen, so a complete entry has bits 0 to 2 set,
// which is 7.
const Key<Entry> entryKeys[] = {
    {"segmentId", [](Entry& entry, const nlohmann::json& value) { entry.segmentId = segmentId(value); }},
    {"embedding", [](Entry& entry, const nlohmann::json& value) { entry.print = floats(value, "embedding"); }},
    {"timestamp", [](Entry& entry, const nlohmann::json& value) { entry.timestamp = date(value, "timestamp"); }},
};

// Marks the key as read and reads the value, when the key is one the record holds; others are ignored.
template <typename Fields, std::size_t count>
void store(Fields& fields, const Key<Fields> (&keys)[count], const std::string& name, const nlohmann::json& value)
{
    for (std::size_t i = 0; i < count; ++i)
        if (name == keys[i].name) {
            // The bit is the key's index: "createdAt" is at index 4 of recordKeys and sets 16. A
            // table must therefore not have more keys than unsigned has bits.
            fields.seen |= 1u << i;
            keys[i].read(fields, value);
        }
}

// Names the first missing key in table order: an entry with seen equal to 5 has bits 0 and 2, so
// "embedding" is reported.
template <typename Fields, std::size_t count>
void requireAll(const Fields& fields, const Key<Fields> (&keys)[count])
{
    for (std::size_t i = 0; i < count; ++i)
        if (!(fields.seen & (1u << i)))
            throw DecodingError(std::string("missing key \"") + keys[i].name + "\"");
}

RawEmbedding entryFrom(Entry&& fields)
{
    RawEmbedding entry(std::move(fields.segmentId), {}, fields.timestamp);
    entry.embedding = std::move(fields.print);
    return entry;
}

// Follows the parser through the text with a frame for each open array or object, filling the record
// being read and handing each finished one over.
class RecordEvents : public nlohmann::json_sax<nlohmann::json> {
public:
    RecordEvents(bool inArray, const SpeakerRecordReader::Take& take) : m_inArray(inArray), m_take(take) {}

    bool tooDeep() const { return m_tooDeep; }
    bool wasArray() const { return m_wasArray; }
    const std::optional<std::string>& refusal() const { return m_refusal; }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(std::move(value)); }
    bool binary(binary_t&) override { return false; }
    bool key(string_t& name) override
    {
        // A key arrives inside an open object, so there is a frame to keep it in until its value
        // follows.
        m_frames.back().key = std::move(name);
        return true;
    }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // Returning false makes sax_parse report failure by its result instead of an exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // top is the outer array of speakers, history the rawEmbeddings array, entry one of its items,
    // and print an array of numbers. Whatever lies inside an ignored frame is ignored too.
    enum class Place { top, record, history, entry, print, ignored };
    struct Frame {
        Place place;
        std::string key; // the last key of an object, or the key a print is stored under
        std::vector<float>* print = nullptr;
    };

    // Returns true even after a refusal, so the parser goes on to check the rest of the text.
    bool scalar(const nlohmann::json& value)
    {
        // A bare value where the array belongs leaves wasArray false.
        if (!(m_frames.empty() && m_inArray))
            decode([&] { arrive(value); });
        return true;
    }

    void arrive(const nlohmann::json& value)
    {
        if (m_frames.empty())
            return beginRecord(false);
        Frame& frame = m_frames.back();
        switch (frame.place) {
        case Place::top:
            return beginRecord(false);
        case Place::record:
            return store(m_record, recordKeys, frame.key, value);
        case Place::history:
            throw DecodingError("expected a JSON object");
        case Place::entry:
            return store(m_entry, entryKeys, frame.key, value);
        case Place::print:
            // The frame's key serves to name the array in the error message.
            frame.print->push_back(arrayNumber(value, frame.key.c_str()));
            return;
        case Place::ignored:
            return;
        }
    }

    bool open(bool isArray)
    {
        // Checked before the push, so the stack holds at most maxDepth frames. Returning false
        // stops the parser, and the flag tells this apart from a syntax error.
        if (m_frames.size() >= SpeakerRecordReader::maxDepth) {
            m_tooDeep = true;
            return false;
        }
        // The frame starts as ignored and is pushed even if decoding fails or is skipped, because
        // close() pops one for every end event.
        Frame frame{Place::ignored, {}};
        decode([&] { frame = opened(isArray); });
        m_frames.push_back(std::move(frame));
        return true;
    }

    // The frame an array or object opens where it starts.
    Frame opened(bool isArray)
    {
        if (m_frames.empty() && m_inArray) {
            // An object in place of the array is not refused here; wasArray stays false and
            // readArray reports it.
            m_wasArray = isArray;
            return {isArray ? Place::top : Place::ignored, {}};
        }
        if (m_frames.empty()) {
            // Throws for an array, so a record frame is opened for objects only.
            beginRecord(!isArray);
            return {Place::record, {}};
        }
        Frame& frame = m_frames.back();
        switch (frame.place) {
        case Place::top:
            beginRecord(!isArray);
            return {Place::record, {}};
        case Place::record:
            // Comes before the frame is made: it refuses a container where a plain value belongs,
            // marks the key as read and empties the target, so that the print or history starts
            // fresh. Containers under unknown keys end up ignored.
            store(m_record, recordKeys, frame.key, standIn(isArray));
            if (isArray && frame.key == "currentEmbedding")
                return {Place::print, frame.key, &m_record.fields.currentEmbedding};
            if (isArray && frame.key == "rawEmbeddings")
                return {Place::history, {}};
            break;
        case Place::history:
            if (isArray)
                throw DecodingError("expected a JSON object");
            // Clears the seen bits too; otherwise keys of the previous entry could hide one
            // missing here.
            m_entry = {};
            return {Place::entry, {}};
        case Place::entry:
            store(m_entry, entryKeys, frame.key, standIn(isArray));
            if (isArray && frame.key == "embedding")
                return {Place::print, frame.key, &m_entry.print};
            break;
        case Place::print:
            throw wrongType(frame.key.c_str(), "an array of numbers");
        case Place::ignored:
            break;
        }
        return {Place::ignored, {}};
    }

    static nlohmann::json standIn(bool isArray) { return isArray ? nlohmann::json::array() : nlohmann::json::object(); }

    void beginRecord(bool isObject)
    {
        // Counted before the check, so a refused item is numbered from 1 by its place: a bad third
        // item is reported as "speaker 3".
        ++m_records;
        if (!isObject)
            throw DecodingError("expected a JSON object");
        m_record = {};
    }

    bool close()
    {
        // Copied out because the pop destroys the frame.
        const Place place = m_frames.back().place;
        m_frames.pop_back();
        decode([&] { finish(place); });
        return true;
    }

    // Only entries and records need work at their end; numbers and history items were stored as
    // they arrived.
    void finish(Place place)
    {
        if (place == Place::entry) {
            requireAll(m_entry, entryKeys);
            m_record.fields.rawEmbeddings.push_back(entryFrom(std::move(m_entry)));
        } else if (place == Place::record) {
            requireAll(m_record, recordKeys);
            // A text returned by the callback becomes the refusal as it stands, without a speaker
            // number, and later records are not handed over.
            m_refusal = m_take(std::make_shared<Speaker>(std::move(m_record.id), std::move(m_record.fields)));
            m_record = {};
        }
    }

    // Runs one step of decoding unless a record was refused before; a record it finds wrong is refused.
    template <typename Step>
    void decode(Step step)
    {
        // Keeps the first refusal and leaves the half-read record untouched from then on.
        if (m_refusal)
            return;
        try {
            step();
        } catch (const DecodingError& error) {
            m_refusal = (m_inArray ? "speaker " + std::to_string(m_records) + ": " : std::string()) +
                        "The speaker cannot be read: " + error.what();
        }
    }

    const bool m_inArray;
    // Held by reference, so the callback must outlive this object.
    const SpeakerRecordReader::Take& m_take;
    std::vector<Frame> m_frames;
    Record m_record;
    Entry m_entry;
    std::size_t m_records = 0;
    std::optional<std::string> m_refusal;
    bool m_tooDeep = false;
    bool m_wasArray = false;
};

std::string tooDeep()
{
    return "it nests deeper than " + std::to_string(SpeakerRecordReader::maxDepth) + " levels";
}

}

// Returns nothing on success, and an empty array succeeds without a call to take. Records are
// handed over while the text is still being read, so take may already have received some speakers
// when an error is returned.
std::optional<std::string> SpeakerRecordReader::readArray(std::istream& text, const Take& take)
{
    RecordEvents events(true, take);
    const bool parsed = nlohmann::json::sax_parse(text, &events);
    // Asked first, because stopping at the depth limit also makes sax_parse return false.
    if (events.tooDeep())
        return tooDeep();
    if (!parsed || !events.wasArray())
        return "it is not a JSON array of speakers";
    return events.refusal();
}

Result<std::shared_ptr<Speaker>> SpeakerRecordReader::readOne(std::string_view text)
{
    std::shared_ptr<Speaker> speaker;
    const Take keep = [&speaker](std::shared_ptr<Speaker> read) {
        speaker = std::move(read);
        return std::optional<std::string>();
    };
    // keep is a named Take because events refers to it while parsing.
    RecordEvents events(false, keep);
    const bool parsed = nlohmann::json::sax_parse(text, &events);
    if (events.tooDeep())
        return Error{Error::Kind::decoding, "The speaker cannot be read: " + tooDeep()};
    if (!parsed)
        return Error{Error::Kind::decoding, "The speaker is not valid JSON."};
    if (events.refusal())
        return Error{Error::Kind::decoding, *events.refusal()};
    // Not null here: the text was one complete value, and anything but a complete record would
    // have left a refusal.
    return speaker;
}

}
