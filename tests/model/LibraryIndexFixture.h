#pragma once

#include "StoreFixture.h"

#include "HangCeiling.h"
#include "model/SqliteDatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

class SegmentSpeaker;
class TranscribeJob;
class TranscribeSegment;

// A job with four segments, in scripts with and without spaces, and two speakers.
struct Transcript {
    TranscribeJob* job;
    QList<TranscribeSegment*> segments;
    QList<SegmentSpeaker*> speakers;
};

extern const QStringList kTexts;

Transcript makeTranscript(ModelContext& context, const QString& title = "Weekly call");

using Rows = QList<QStringList>;

bool nextRow(SqliteStatement& statement);
// Every table but the index's own, row by row.
Rows storeRows(SqliteDatabase& database);

template <typename Predicate>
bool waitFor(Predicate done)
{
    QDeadlineTimer ceiling(hangCeiling);
    while (!done() && !ceiling.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// A store holding one saved transcript, with its own connections to read the index as it is on disk.
class LibraryIndexStore : public StoreFixture {
protected:
    void SetUp() override;
    void save();
    std::unique_ptr<SqliteDatabase> connection();
    static Rows rows(SqliteDatabase& database, const QString& sql, int columns);
    // What an index built afresh from the rows would hold, against what the index holds, and the
    // index's own check of its pages against its content.
    void expectInStep();
    QStringList find(const QString& typed);

    std::unique_ptr<ModelContext> context;
    Transcript transcript;
};
