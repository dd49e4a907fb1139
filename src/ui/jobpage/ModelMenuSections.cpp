/*
 * Sorts the models of several engines into menu sections in a fixed order. The first three
 * sections are present even without rows, while the last two are added when they have some.
 */
#include "ui/jobpage/ModelMenuSections.h"

#include "model/PlatformNames.h"
#include "model/SottovoxModel.h"

namespace {

// Keeps the order of rows and copies pointers, not models; each pointer must be non-null.
QList<SottovoxModel*> distilledRows(const QList<SottovoxModel*>& rows, bool distilled)
{
    QList<SottovoxModel*> chosen;
    for (SottovoxModel* row : rows)
        if (row->distilled() == distilled)
            chosen.append(row);
    return chosen;
}

} // namespace

QList<ModelMenuSection> ModelMenuSection::build(const QList<SottovoxModel*>& marlowave,
                                                const QList<SottovoxModel*>& sottovox,
                                                const QList<SottovoxModel*>& whisperCpp,
                                                const QList<SottovoxModel*>& platform)
{
    // One list feeds two sections: plain A, distilled B and plain C give A and C under the first
    // header, B under the second.
    QList<ModelMenuSection> sections{
        {"Nvidia", marlowave, SettingsTab::marlowaveModel},
        {"Whisper", distilledRows(sottovox, false), SettingsTab::transcription},
        {"Whisper Distilled", distilledRows(sottovox, true), SettingsTab::transcription},
    };
    if (!whisperCpp.isEmpty())
        sections.append({"Whisper.cpp", whisperCpp, SettingsTab::whisperCppModel});
    if (!platform.isEmpty())
        sections.append({PlatformNames::nameForThisSystem("Apple Intelligence"), platform, std::nullopt});
    return sections;
}
