/*
 * Converts tabs between enum value, bar index and title. A title's place in the one array is its
 * tab's number, so array and enum must keep the same order and length. Unknown titles and indexes
 * give no tab, while title() indexes unchecked.
 */
#include "ui/sidepanel/SidePanelTab.h"

#include <array>

namespace SidePanelTabs {
namespace {

constexpr std::array<const char*, 5> rawValues{"Settings", "Speakers", "Translate", "Notes", "Info"};

} // namespace

QString title(SidePanelTab tab)
{
    return QString::fromLatin1(rawValues[size_t(tab)]);
}

QStringList titles()
{
    QStringList all;
    for (const char* raw : rawValues)
        all.append(QString::fromLatin1(raw));
    return all;
}

std::optional<SidePanelTab> fromRawValue(const QString& title)
{
    const qsizetype index = titles().indexOf(title);
    return index < 0 ? std::nullopt : fromIndex(int(index));
}

std::optional<SidePanelTab> fromIndex(int index)
{
    if (index < 0 || index >= int(rawValues.size()))
        return std::nullopt;
    return SidePanelTab(index);
}

} // namespace SidePanelTabs
