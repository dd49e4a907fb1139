#pragma once

#include "model/LibrarySearch.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>

class TranscribeJob;

// The "In transcripts" lines: each job with matches as a heading (title, date, engine, its number of
// matches once counted), then its title or description when they hold the words, then its matching
// segments in the transcript's order; jobs matched by title or description first, then the job of the best matching segment.
class LibraryResultModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        kindRole = Qt::UserRole + 1, // "job" or "hit"
        titleRole,
        dateRole,
        engineRole,
        countRole,
        markedTextRole,
        textRole, // the hit's text unmarked, for a screen reader
        timeRole,
        speakerRole,
        jobIdRole,
        segmentIdRole,
    };

    explicit LibraryResultModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Hits of jobs not in jobs are left out (a job deleted meanwhile).
    void show(const QList<LibrarySearch::Hit>& hits, const QHash<QString, TranscribeJob*>& jobs);
    void setCounts(const QHash<QString, int>& perJob);
    void setMarkTextColor(const QColor& color) { m_markText = color; }
    void clear();

    QString segmentIdAt(int row) const;
    // The words the row's hit found, as its text has them (its first mark); empty when none is marked.
    QString foundWordsAt(int row) const;
    TranscribeJob* jobAt(int row) const;
    bool isHit(int row) const;

private:
    struct Line {
        QPointer<TranscribeJob> job;
        std::optional<LibrarySearch::Hit> hit;
        int count = -1;
    };

    QList<Line> m_lines;
    QColor m_markText = Qt::black;
};
