#pragma once

#include "ui/settings/HubTokenSettingVM.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>

class DefaultSpeaker;
class ModelContext;

// The Speakers page: the stored speaker presets, oldest first, edited in the store directly. Each
// change is saved at once; a failed save keeps the change in memory and is logged. The page also holds
// the model hub token the diarisers' downloads need.
class SpeakerPresetSettingVM : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(HubTokenSettingVM* hubToken READ hubToken CONSTANT)

public:
    enum Role { idRole = Qt::UserRole + 1, nameRole, colorRole };

    // The token field's keyring note waits through scheduler.
    SpeakerPresetSettingVM(ModelContext& context, Scheduler& scheduler, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "Speaker n+1" with a palette colour, at the end of the list.
    Q_INVOKABLE void addSpeakerPreset();
    Q_INVOKABLE void deleteSpeakerPreset(const QString& id);
    Q_INVOKABLE void rename(const QString& id, const QString& name);
    // Stores red, green and blue only.
    Q_INVOKABLE void recolor(const QString& id, const QColor& color);

    QList<DefaultSpeaker*> presets() const;
    HubTokenSettingVM* hubToken() const { return m_hubToken; }

signals:
    void countChanged();

private:
    void reload();
    void save();
    qsizetype indexOf(const QString& id) const;

    ModelContext& m_context;
    QList<QPointer<DefaultSpeaker>> m_presets;
    HubTokenSettingVM* m_hubToken;
};
