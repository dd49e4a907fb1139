/*
 * Derives facts about models from their shapes and names: the variant from vocabulary size and
 * encoder width, the tokenizer repository from the variant, and a sorted folder list from
 * repository paths. Variant descriptions are the shared key, used to build repository names, to
 * filter folders and to rank them.
 */
#include "ModelUtilities.h"

#include "Logging.h"

#include <algorithm>
#include <set>

namespace sottovox {

namespace {

using V = ModelVariant;

// An absent feature and an index past the end of the shape both give nullopt, so callers cannot
// tell them apart.
std::optional<std::int64_t> dimension(const std::optional<mlrt::FeatureDescription>& feature, size_t index)
{
    if (!feature || index >= feature->shape.size())
        return std::nullopt;
    return feature->shape[index];
}

// A name that contains several descriptions gets the rank of the earliest in allModelVariants. A
// name that contains none gets the array's size and so sorts last.
size_t variantRank(const std::string& name)
{
    for (size_t i = 0; i < allModelVariants.size(); ++i)
        if (name.find(description(allModelVariants[i])) != std::string::npos)
            return i;
    return allModelVariants.size();
}

} // namespace

ModelVariant ModelUtilities::inferVariant(std::int64_t vocabularySize, std::int64_t encoderWidth)
{
    // Slot k stands for width 384 + 128k: 384 is tiny, 512 base, 768 small and 1024 medium. The
    // slots between them hold base, so those widths give the same result as the fallback.
    static const std::vector<V> english{V::tinyEn, V::baseEn, V::baseEn, V::smallEn, V::baseEn, V::mediumEn};
    static const std::vector<V> multilingual{V::tiny, V::base, V::base, V::small, V::base, V::medium, V::base, V::largev2};
    const auto byWidth = [&](const std::vector<V>& table, V fallback) {
        // Smaller widths are turned away before the cast to size_t, where a negative value would
        // become huge. A width of 500 leaves a remainder of 116 and takes the fallback too.
        if (encoderWidth < 384 || (encoderWidth - 384) % 128 != 0)
            return fallback;
        const size_t k = size_t((encoderWidth - 384) / 128);
        return k < table.size() ? table[k] : fallback;
    };
    if (vocabularySize == 51864)
        return byWidth(english, V::baseEn);
    if (vocabularySize == 51865)
        return byWidth(multilingual, V::base);
    // This vocabulary size settles the variant alone; the encoder width is not consulted.
    if (vocabularySize == 51866)
        return V::largev3;
    Logging::error("Unrecognized vocabulary size: " + std::to_string(vocabularySize) + ", defaulting to base variant");
    return V::base;
}

std::string ModelUtilities::tokenizerRepository(ModelVariant variant)
{
    return "openai/whisper-" + description(variant);
}

std::vector<std::string> ModelUtilities::listModelFolders(const std::vector<std::string>& repositoryPaths)
{
    std::vector<std::string> patterns;
    for (ModelVariant variant : allModelVariants) {
        const std::string text = description(variant);
        // The slash ties the text to the end of the folder name: "base/" occurs in
        // "openai_whisper-base/" but not in "openai_whisper-base_x/". Texts with "large" stay
        // open, so names with a suffix after them match as well.
        patterns.push_back(text.find("large") == std::string::npos ? text + "/" : text);
    }
    std::set<std::string> folders;
    for (const std::string& path : repositoryPaths) {
        // Without a slash, find returns npos and substr keeps the whole path. The slash added back
        // lets the closed patterns match, and the set reduces many files of one folder to a single
        // entry.
        const std::string folder = path.substr(0, path.find('/')) + "/";
        if (std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return folder.find(p) != std::string::npos; }))
            folders.insert(folder);
    }
    std::vector<std::string> names = trimFolderSlashes(folders);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Equal ranks fall back to the name, which makes the order independent of the input order.
        const size_t ra = variantRank(a), rb = variantRank(b);
        return ra != rb ? ra < rb : a < b;
    });
    return names;
}

std::optional<std::int64_t> ModelUtilities::inputDimension(const std::optional<mlrt::Model>& model, const std::string& feature,
                                                           size_t index)
{
    return model ? dimension(model->modelDescription().input(feature), index) : std::nullopt;
}

std::optional<std::int64_t> ModelUtilities::outputDimension(const std::optional<mlrt::Model>& model, const std::string& feature,
                                                            size_t index)
{
    return model ? dimension(model->modelDescription().output(feature), index) : std::nullopt;
}

} // namespace sottovox
