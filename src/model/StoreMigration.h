#pragma once

#include "model/Result.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// Moves the store that earlier versions left directly in the data home ("default.store" with its
// "-wal" and "-shm") into the "Quillmark" folder, as one unit.
class StoreMigration {
public:
    using Mover = std::function<Status(const QString& from, const QString& to)>;

    explicit StoreMigration(Mover mover = renameFile);

    // Gives the store file to open: the new one, or the old one when a move failed and was undone,
    // so the user's data is opened where it still is (the next launch tries again).
    QString migrate(const QString& applicationSupport) const;

    static Status renameFile(const QString& from, const QString& to);

private:
    void moveBack(const QList<QPair<QString, QString>>& moved) const;

    Mover m_mover;
};
