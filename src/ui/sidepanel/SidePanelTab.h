#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The tabs of the job side panel in the order of its tab bar; the title is the raw value.
enum class SidePanelTab { general, speaker, translate, notes, info };

namespace SidePanelTabs {

QString title(SidePanelTab tab);
QStringList titles();
std::optional<SidePanelTab> fromRawValue(const QString& title);
std::optional<SidePanelTab> fromIndex(int index);

} // namespace SidePanelTabs
