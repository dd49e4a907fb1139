// The built-in device support table, used when a repository publishes none or it cannot be fetched.
#include "ModelSupportConfig.h"

namespace sottovox {

namespace {

// Constructed during static initialisation, so fallback() must not be called from static
// initialisers in other source files, where this list may not exist yet.
const std::vector<std::string> smallModels{"openai_whisper-tiny",  "openai_whisper-tiny.en", "openai_whisper-base",
                                           "openai_whisper-base.en", "openai_whisper-small", "openai_whisper-small.en"};

// Takes head by value, so smallModels is copied and stays unchanged. Duplicates are not removed,
// so a tail must not repeat a name from its head.
std::vector<std::string> join(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The order of groups and names carries meaning: it fixes the first-seen order of the known
// models, and a merge picks the first group that shares an identifier. The empty last list in each
// group is the disabled one, which make fills in.
std::vector<DeviceSupport> fallbackGroups()
{
    // Beyond the small models this list holds only names with a size suffix, so the unsuffixed
    // large models end up disabled for the groups that use it.
    const std::vector<std::string> compressed = join(
        smallModels, {"openai_whisper-large-v2_949MB", "openai_whisper-large-v2_turbo_955MB",
                      "openai_whisper-large-v3_947MB", "openai_whisper-large-v3_turbo_954MB",
                      "distil-whisper_distil-large-v3_594MB", "distil-whisper_distil-large-v3_turbo_600MB",
                      "openai_whisper-large-v3-v20240930_626MB", "openai_whisper-large-v3-v20240930_turbo_632MB"});
    // Leaves out every turbo name and the unsuffixed v20240930 model; make therefore lists those
    // as disabled for this group.
    const std::vector<std::string> m1 = join(
        smallModels, {"openai_whisper-large-v2", "openai_whisper-large-v2_949MB", "openai_whisper-large-v3",
                      "openai_whisper-large-v3_947MB", "distil-whisper_distil-large-v3",
                      "distil-whisper_distil-large-v3_594MB", "openai_whisper-large-v3-v20240930_626MB"});
    // Contains every name used by the other lists, so the group that uses it gets an empty
    // disabled list. A model added to another list alone would become disabled here.
    const std::vector<std::string> m2 = join(
        smallModels,
        {"openai_whisper-large-v2", "openai_whisper-large-v2_949MB", "openai_whisper-large-v2_turbo",
         "openai_whisper-large-v2_turbo_955MB", "openai_whisper-large-v3", "openai_whisper-large-v3_947MB",
         "openai_whisper-large-v3_turbo", "openai_whisper-large-v3_turbo_954MB", "distil-whisper_distil-large-v3",
         "distil-whisper_distil-large-v3_594MB", "distil-whisper_distil-large-v3_turbo",
         "distil-whisper_distil-large-v3_turbo_600MB", "openai_whisper-large-v3-v20240930",
         "openai_whisper-large-v3-v20240930_turbo", "openai_whisper-large-v3-v20240930_626MB",
         "openai_whisper-large-v3-v20240930_turbo_632MB"});
    // Identifiers act as prefixes and the longest match wins, so short and long forms can sit in
    // different groups. "iPad16,1" takes the second group although "iPad16" stands in the fourth,
    // while "iPad16,3" matches only "iPad16" and takes the fourth. A new short identifier also
    // catches longer names that have no entry of their own.
    return {
        {"A12, A13, S9, S10",
         {"iPhone11", "iPhone12", "iPad12,1", "iPad12,2", "Watch7", "Watch8"},
         {"openai_whisper-tiny",
          {"openai_whisper-base", "openai_whisper-base.en", "openai_whisper-tiny", "openai_whisper-tiny.en"},
          {}}},
        {"A16, A17 Pro, A18",
         {"iPhone15", "iPhone16", "iPhone17", "iPad15,7", "iPad15,8", "iPad16,1", "iPad16,2"},
         {"openai_whisper-base", compressed, {}}},
        {"M1",
         {"MacBookPro17,1", "MacBookPro18,1", "MacBookPro18,2", "MacBookPro18,3", "MacBookPro18,4", "MacBookAir10,1",
          "Macmini9,1", "iMac21,1", "iMac21,2", "Mac13", "iPad13,4", "iPad13,5", "iPad13,6", "iPad13,7", "iPad13,8",
          "iPad13,9", "iPad13,10", "iPad13,11", "iPad13,16", "iPad13,17"},
         {"openai_whisper-large-v3-v20240930_626MB", m1, {}}},
        {"M2, M3, M4",
         {"Mac14", "Mac15", "Mac16", "iPad14,3", "iPad14,4", "iPad14,5", "iPad14,6", "iPad14,8", "iPad14,9",
          "iPad14,10", "iPad14,11", "iPad15", "iPad16"},
         {"openai_whisper-large-v3-v20240930", m2, {}}},
        {"A14", {"iPhone13", "iPad13,1", "iPad13,2", "iPad13,18", "iPad13,19"}, {"openai_whisper-base", smallModels, {}}},
        {"A15", {"iPhone14", "iPad14,1", "iPad14,2"}, {"openai_whisper-base", compressed, {}}},
    };
}

} // namespace

const ModelSupportConfig& ModelSupportConfig::fallback()
{
    // Built once, on the first call, and shared from then on. The false is essential: with true,
    // make would call fallback() again while this static is still being initialised, which is
    // undefined behaviour.
    static const ModelSupportConfig table = make("sottovox-coreml-fallback", "0.4", fallbackGroups(), false);
    return table;
}

const std::vector<std::string>& ModelSupportConfig::fallbackKnownModels()
{
    // The reference stays valid because the table is static. The first group is listed with base
    // ahead of tiny, so the names begin with "openai_whisper-base".
    return fallback().knownModels;
}

} // namespace sottovox
