#pragma once

#include "model/Result.h"

#include <QString>

// A file written beside its destination under a name ending in ".part" and moved into place only once it
// is whole and on disk, so neither a failed write nor a crash leaves a partial file at the destination.
// Parts that a killed process left behind are found by that name and removed.
class PartFile {
public:
    // Creates "<destination>.XXXXXX.part", and the destination's folder when it is missing.
    static Result<PartFile> reserve(const QString& destination);
    // Copies source to destination through a part.
    static Status copy(const QString& source, const QString& destination);
    // Removes the parts in folder: all of them, or those of the destination named destinationName.
    // Returns how many went.
    static int removeLeftovers(const QString& folder, const QString& destinationName = {});

    const QString& path() const { return m_path; }
    // Writes the part to disk and renames it over the destination.
    Status commit() const;
    void discard() const;

private:
    PartFile(QString path, QString destination) : m_path(std::move(path)), m_destination(std::move(destination)) {}

    Status copyFrom(const QString& source) const;

    QString m_path;
    QString m_destination;
};
