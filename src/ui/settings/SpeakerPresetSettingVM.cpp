/*
 * Shows the stored speaker presets as a list model and writes edits back through the model
 * context. The list is read and sorted once, on construction; after that each edit changes the
 * preset and the rows together, tells the views, and then saves. Rows hold guarded pointers, so a
 * preset destroyed elsewhere leaves an empty row instead of a dangling one. Callers name presets
 * by id, and the id is turned into a row at the time of each edit.
 */
#include "ui/settings/SpeakerPresetSettingVM.h"

#include "model/ColorUtils.h"
#include "model/Console.h"
#include "model/DefaultSpeaker.h"
#include "model/ModelContext.h"

#include <algorithm>

SpeakerPresetSettingVM::SpeakerPresetSettingVM(ModelContext& context, Scheduler& scheduler, QObject* parent)
    : QAbstractListModel(parent), m_context(context), m_hubToken(new HubTokenSettingVM(scheduler, this))
{
    reload();
}

// Replaces all rows with what the store returns. A failed fetch is logged and leaves the page with
// an empty list.
void SpeakerPresetSettingVM::reload()
{
    Result<QList<DefaultSpeaker*>> stored = m_context.fetchAll<DefaultSpeaker>();
    if (!stored)
        printLine(QStringLiteral("Failed to load speaker presets: ") + stored.error().description);
    QList<DefaultSpeaker*> presets = stored ? stored.value() : QList<DefaultSpeaker*>();
    // Stable, so presets with equal creation dates keep the order the fetch gave them.
    std::stable_sort(presets.begin(), presets.end(),
                     [](const DefaultSpeaker* a, const DefaultSpeaker* b) { return a->dateCreated() < b->dateCreated(); });
    // The rows may only change between beginResetModel and endResetModel; views drop their old
    // indexes on the reset.
    beginResetModel();
    m_presets.clear();
    for (DefaultSpeaker* preset : presets)
        m_presets.append(preset);
    endResetModel();
    emit countChanged();
}

// Called after the rows and the views are already up to date; a failure is only logged and nothing
// is rolled back.
void SpeakerPresetSettingVM::save()
{
    if (Status failed = m_context.save())
        printLine(QStringLiteral("Failed to save speaker presets: ") + failed->description);
}

int SpeakerPresetSettingVM::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_presets.size());
}

QVariant SpeakerPresetSettingVM::data(const QModelIndex& index, int role) const
{
    // An invalid index, a row past the end and a preset that no longer exists all end as null
    // here, and so as an empty variant.
    const DefaultSpeaker* preset = index.isValid() && index.row() < m_presets.size() ? m_presets.at(index.row()).data() : nullptr;
    if (!preset)
        return {};
    switch (role) {
    case idRole: return preset->id();
    case nameRole: return preset->name();
    case colorRole: return colorFromHex(preset->color());
    default: return {};
    }
}

QHash<int, QByteArray> SpeakerPresetSettingVM::roleNames() const
{
    return {{idRole, "presetId"}, {nameRole, "name"}, {colorRole, "color"}};
}

// Leaves out cleared pointers, so the result can be shorter than rowCount() and its positions need
// not match the rows.
QList<DefaultSpeaker*> SpeakerPresetSettingVM::presets() const
{
    QList<DefaultSpeaker*> presets;
    for (const QPointer<DefaultSpeaker>& preset : m_presets)
        if (preset)
            presets.append(preset);
    return presets;
}

// Linear search that skips cleared pointers, so a row it returns can be dereferenced by the
// caller; -1 when no preset has the id.
qsizetype SpeakerPresetSettingVM::indexOf(const QString& id) const
{
    for (qsizetype i = 0; i < m_presets.size(); ++i)
        if (m_presets.at(i) && m_presets.at(i)->id() == id)
            return i;
    return -1;
}

void SpeakerPresetSettingVM::addSpeakerPreset()
{
    auto* preset = new DefaultSpeaker(QStringLiteral("Speaker %1").arg(m_presets.size() + 1),
                                      hexString(randomSpeakerColor()), true);
    m_context.insert(preset);
    // The size before the append is the new row: with two presets the new one is named "Speaker 3"
    // and takes row 2.
    const int row = int(m_presets.size());
    beginInsertRows({}, row, row);
    m_presets.append(preset);
    endInsertRows();
    emit countChanged();
    save();
}

void SpeakerPresetSettingVM::deleteSpeakerPreset(const QString& id)
{
    const qsizetype row = indexOf(id);
    if (row < 0)
        return;
    // The row leaves the list before the context removes the preset, so no view can ask for the
    // data of a preset being removed. The raw pointer taken out here is what the context is then
    // given.
    beginRemoveRows({}, int(row), int(row));
    DefaultSpeaker* preset = m_presets.takeAt(row);
    endRemoveRows();
    emit countChanged();
    m_context.remove(preset);
    save();
}

void SpeakerPresetSettingVM::rename(const QString& id, const QString& name)
{
    const qsizetype row = indexOf(id);
    // An unchanged name ends here too, which spares a write to the store and a signal.
    if (row < 0 || m_presets.at(row)->name() == name)
        return;
    m_presets.at(row)->setName(name);
    emit dataChanged(index(int(row)), index(int(row)), {nameRole});
    save();
}

void SpeakerPresetSettingVM::recolor(const QString& id, const QColor& color)
{
    const qsizetype row = indexOf(id);
    if (row < 0)
        return;
    // Unlike rename(), there is no test for an equal value: each call with a known id writes and
    // saves.
    m_presets.at(row)->setColor(hexString(color));
    emit dataChanged(index(int(row)), index(int(row)), {colorRole});
    save();
}
