#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

// A zip archive made in memory from named parts, in the order they were added. Every entry carries the
// same modification time and attributes, so the same parts always give the same bytes.
class ZipPackage {
public:
    // The entries' time; zip keeps local date and time fields with no zone, so the UTC fields are written.
    explicit ZipPackage(const QDateTime& modified) : m_modified(modified) {}

    void add(const QString& name, QByteArray data);
    Result<QByteArray> archive() const;

private:
    struct Part {
        QString name;
        QByteArray data;
    };
    std::vector<Part> m_parts;
    QDateTime m_modified;
};
