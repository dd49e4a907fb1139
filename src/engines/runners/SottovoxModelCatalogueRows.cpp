/*
 * Holds the built-in model list as a constant table and builds a SottovoxModel object from a table
 * row on request. Callers loop from 0 to count() - 1 and pass each index to make(), which also
 * asks SottovoxModelSource whether the row can be fetched here. Two calls with the same index give
 * two separate objects, so changing one leaves the table and the other object as they were.
 */
#include "engines/runners/SottovoxModelCatalogueRows.h"

#include "engines/runners/SottovoxModelSource.h"
#include "model/SottovoxModel.h"

#include <iterator>

namespace {

// One table row. The strings are literals, so the pointers stay valid for the whole run, and the
// size is display text rather than a number to calculate with.
struct BuiltInModel {
    const char* id;
    const char* name;
    const char* volumn;
    const char* filename;
    const char* repo;
    bool recommended;
    bool distilled;
    const char* desc;
};

// These names are only stored on the row through setRepo(). The download address is built from
// SottovoxModelSource's hubPath, so changing a repo here does not change where a model is fetched
// from.
constexpr const char* kRepo = "quorvaninc/sottovox-coreml";
constexpr const char* kOwnRepo = "Tolvane/whisper";

// The id is what ties a row to its entry in SottovoxModelSource and to stored records, so it must
// stay unique and unchanged. The filename cannot serve as a key, as "medium" and "medium_en" carry
// the same one. A new row also needs a source entry under its id, or it is listed as unavailable.
const BuiltInModel kBuiltInModels[] = {
    {"tiny", "Tiny", "76 MB", "openai_whisper-tiny", kRepo, false, false,
     "Smallest multilingual model. Very fast but lower accuracy. Suitable for quick demo."},
    {"tiny_en", "Tiny EN", "153 MB", "openai_whisper-tiny.en", kRepo, false, false,
     "English-only Tiny model. Very fast but lower accuracy. Suitable for quick demo."},
    {"base", "Base", "147 MB", "openai_whisper-base", kRepo, false, false,
     "Multilingual model with balanced speed and accuracy."},
    {"base_en", "Base EN", "147 MB", "openai_whisper-base.en", kRepo, false, false,
     "English-only Base model with balanced speed and accuracy."},
    {"small", "Small", "483 MB", "openai_whisper-small", kRepo, false, false,
     "Multilingual model. Fast with good accuracy."},
    {"small_en", "Small EN", "483 MB", "openai_whisper-small.en", kRepo, false, false,
     "English-only Small model. Fast with good accuracy."},
    {"medium", "Medium", "1.5 GB", "openai_whisper-medium.en", kRepo, false, false,
     "Multilingual model. Slower but higher accuracy."},
    {"medium_en", "Medium EN", "1.5 GB", "openai_whisper-medium.en", kRepo, false, false,
     "English-only Medium model. Slower but higher accuracy."},
    {"large_v2", "Large V2", "3.1 GB", "openai_whisper-large-v2", kRepo, false, false,
     "Large multilingual model. Slow but very high accuracy."},
    {"large_v2_turbo", "Large V2 Turbo", "3.1 GB", "openai_whisper-large-v2_turbo", kRepo, false, false,
     "Large V2 turbo version. Faster but slightly lower accuracy."},
    {"large_v3", "Large V3", "3.1 GB", "openai_whisper-large-v3", kRepo, true, false,
     "Latest multilingual model. Slow but highest accuracy. Supports 100+ languages."},
    {"large_v3_turbo", "Large V3 Turbo", "1.62 GB", "openai_whisper-large-v3-v20240930", kRepo, false, false,
     "Large V3 turbo version. Faster than Large V3 but slightly lower accuracy."},
    {"distilled_large_v3", "Distilled Large V3", "1.51 GB", "distil-whisper_distil-large-v3", kRepo, false, true,
     "Distilled large V3 multilingual model. Faster and smaller than Large V3 but slightly lower accuracy."},
    {"distilled_large_v3_turbo", "Distilled Large V3 Turbo", "1.53 GB", "distil-whisper_distil-large-v3_turbo", kRepo,
     false, true, "Distilled Large V3 turbo version. Faster than Large V3 but slightly lower accuracy."},
    {"large_v3_german", "Large V3 German", "3.1 GB", "whisper-large-v3-german", kOwnRepo, false, true,
     "Large V3 model optimized for German language. High accuracy for German transcription."},
    {"large_v3_turbo_german", "Large V3 Turbo German", "1.29 GB", "whisper-large-v3-turbo-german", kOwnRepo, false, true,
     "Large V3 turbo model optimized for German language. Faster than Large V3 but slightly lower accuracy."},
    {"large_v3_chinese", "Large V3 Chinese", "3.1 GB", "whisper-large-v3-chinese", kOwnRepo, false, true,
     "Large V3 model optimized for Chinese language. High accuracy for Chinese transcription."},
    {"large_v3_turbo_korean", "Large V3 Turbo Korean", "1.63 GB", "whisper-large-v3-turbo-korean", kOwnRepo, false, true,
     "Large V3 turbo model optimized for Korean language. Faster than Large V3 but slightly lower accuracy."},
};

} // namespace

int SottovoxModelCatalogueRows::count()
{
    return static_cast<int>(std::size(kBuiltInModels));
}

SottovoxModel* SottovoxModelCatalogueRows::make(int index, QObject* owner)
{
    // The index is not checked, so it must lie between 0 and count() - 1.
    const BuiltInModel& model = kBuiltInModels[index];
    auto* row = new SottovoxModel(model.id, model.name, model.volumn, QString(model.desc), model.filename, false,
                                  std::nullopt, ModelType::whisper, false, model.recommended);
    row->setRepo(model.repo);
    row->setDistilled(model.distilled);
    // A row without a source is still returned, with the reason set on it: "large_v2_turbo" has no
    // source entry, while "large_v2" has one.
    const SottovoxModelSource source = SottovoxModelSource::forRow(model.id, model.filename);
    if (!source.isAvailable())
        row->setUnavailableReason(source.unavailableReason);
    // From here the Qt parent deletes the row; with a null owner that falls to the caller.
    row->setParent(owner);
    return row;
}
