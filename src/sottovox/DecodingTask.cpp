/*
 * Converts a task to its name and to a JSON object whose single key is that name, and back again.
 */
#include "DecodingTask.h"

namespace sottovox {

std::string description(DecodingTask task)
{
    return task == DecodingTask::transcribe ? "transcribe" : "translate";
}

Json encodeDecodingTask(DecodingTask task)
{
    Json out = Json::object();
    out[description(task)] = Json::object();
    return out;
}

DecodingTask decodeDecodingTask(const Json& value, const std::string& path)
{
    json::requireObject(value, path);
    bool transcribe = value.contains("transcribe");
    bool translate = value.contains("translate");
    // Equal flags mean both names or neither, so {} fails as well. Unrelated keys are not counted.
    if (transcribe == translate)
        json::fail(JsonError::Kind::typeMismatch, path, "Invalid number of keys found, expected one.");
    const char* key = transcribe ? "transcribe" : "translate";
    // The inner value must be an object, but its contents are ignored.
    json::requireObject(value.at(key), json::joinPath(path, key));
    return transcribe ? DecodingTask::transcribe : DecodingTask::translate;
}

} // namespace sottovox
