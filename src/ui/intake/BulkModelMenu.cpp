/*
 * Builds the flat list of menu lines from the engine catalogues and picks the model a sheet starts
 * with. Each section is appended by one helper, which also stores in its lines the settings tab
 * and the answer to a click on a row that is not downloaded. The starting model is found by two
 * searches over the catalogues, and only downloaded rows can win either of them.
 */
#include "ui/intake/BulkModelMenu.h"

#include "model/PlatformNames.h"
#include "model/SottovoxModel.h"

#include <functional>

namespace {

using Entry = BulkModelMenuEntry;

// A divider goes before each section but the first, and the heading is added even when no row
// follows. An empty keep function lets every row through.
void addSection(QList<Entry>& entries, const QString& heading, const QList<SottovoxModel*>& rows, SettingsTab tab,
                Entry::Missing missing, const std::function<bool(const SottovoxModel&)>& keep = {})
{
    if (!entries.isEmpty())
        entries.append({Entry::Kind::divider, {}, {}, tab, missing});
    entries.append({Entry::Kind::heading, heading, {}, tab, missing});
    for (SottovoxModel* row : rows)
        if (!keep || keep(*row))
            entries.append({Entry::Kind::row, row->name(), row, tab, missing});
}

// The order of the lists is the priority: a match anywhere in the first list beats one at the top
// of the second. The download test comes before match, so callers need not repeat it.
SottovoxModel* firstDownloaded(const QList<QList<SottovoxModel*>>& lists, const std::function<bool(const SottovoxModel&)>& match)
{
    for (const QList<SottovoxModel*>& rows : lists)
        for (SottovoxModel* row : rows)
            if (row->isDownloaded() && match(*row))
                return row;
    return nullptr;
}

} // namespace

QList<BulkModelMenuEntry> BulkModelMenu::entries(const BulkModelCatalogues& catalogues)
{
    QList<Entry> entries;
    const QList<SottovoxModel*> whisper = BulkModelCatalogues::rows(catalogues.sottovox);
    addSection(entries, QStringLiteral("Nvidia"), BulkModelCatalogues::rows(catalogues.marlowave),
               SettingsTab::marlowaveModel, Entry::Missing::openSettings);
    // This section and the next read the same catalogue and split it by distilled(), so a row
    // appears in exactly one of them.
    addSection(entries, QStringLiteral("Whisper"), whisper, SettingsTab::transcription, Entry::Missing::openSettings,
               [](const SottovoxModel& row) { return !row.distilled(); });
    addSection(entries, QStringLiteral("Whisper Distilled"), whisper, SettingsTab::transcription,
               Entry::Missing::openSettingsLater, [](const SottovoxModel& row) { return row.distilled(); });
    const QList<SottovoxModel*> whisperCpp = BulkModelCatalogues::rows(catalogues.whisperCpp);
    if (!whisperCpp.isEmpty())
        addSection(entries, QStringLiteral("Whisper.cpp"), whisperCpp, SettingsTab::whisperCppModel,
                   Entry::Missing::openSettings);
    // These rows carry Missing::disabled: one that is not downloaded cannot be clicked, where the
    // other sections lead to a settings tab.
    const QList<SottovoxModel*> platform = BulkModelCatalogues::rows(catalogues.apple);
    if (!platform.isEmpty())
        addSection(entries, PlatformNames::nameForThisSystem(QStringLiteral("Apple Intelligence")), platform,
                   SettingsTab::transcription, Entry::Missing::disabled);
    return entries;
}

SottovoxModel* BulkModelMenu::initialModel(const BulkModelCatalogues& catalogues, const QString& defaultModelId)
{
    const QList<SottovoxModel*> marlowave = BulkModelCatalogues::rows(catalogues.marlowave);
    const QList<SottovoxModel*> sottovox = BulkModelCatalogues::rows(catalogues.sottovox);
    const QList<SottovoxModel*> whisperCpp = BulkModelCatalogues::rows(catalogues.whisperCpp);
    // A default model that is known but not downloaded is passed over here, and the search below
    // decides.
    if (SottovoxModel* preferred = firstDownloaded({marlowave, sottovox, whisperCpp},
                                                   [&](const SottovoxModel& row) { return row.id() == defaultModelId; }))
        return preferred;
    // The order differs from the search above: with no usable default, sottovox rows come before
    // marlowave rows.
    return firstDownloaded({sottovox, marlowave, whisperCpp}, [](const SottovoxModel&) { return true; });
}
