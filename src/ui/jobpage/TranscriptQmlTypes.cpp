/*
 * Registers the transcript page's types under version 1.0 of the module the caller names. Types
 * that QML creates itself get a name there, while the job, its segments and the view models handed
 * over from C++ are registered without one. The call has to come before QML that imports these
 * types is loaded.
 */
#include "ui/jobpage/TranscriptQmlTypes.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/RunningTextVM.h"
#include "ui/jobpage/SegmentActions.h"
#include "ui/jobpage/SegmentEditSession.h"
#include "ui/jobpage/SegmentListModel.h"
#include "ui/jobpage/TimelineCanvas.h"
#include "ui/jobpage/TimelineVM.h"
#include "ui/jobpage/TranscriptEmptyState.h"
#include "ui/jobpage/undo/HistoryKeys.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QQmlEngine>

void registerTranscriptQmlTypes(const char* moduleName)
{
    qmlRegisterType<SegmentListModel>(moduleName, 1, 0, "SegmentListModel");
    qmlRegisterType<SegmentEditSession>(moduleName, 1, 0, "SegmentEditSession");
    qmlRegisterType<SegmentActions>(moduleName, 1, 0, "SegmentActions");
    qmlRegisterType<RunningTextVM>(moduleName, 1, 0, "RunningTextVM");
    qmlRegisterType<TranscriptEmptyState>(moduleName, 1, 0, "TranscriptEmptyState");
    qmlRegisterType<HistoryKeys>(moduleName, 1, 0, "HistoryKeys");
    qmlRegisterType<TimelineCanvas>(moduleName, 1, 0, "TimelineCanvas");
    // An anonymous type can be used as a property's type, as TranscribeJob is in
    // TranscriptEmptyState's job, but QML cannot create one.
    qmlRegisterAnonymousType<TimelineVM>(moduleName, 1);
    qmlRegisterAnonymousType<TranscriptHistory>(moduleName, 1);
    qmlRegisterAnonymousType<TranscribeJobVM>(moduleName, 1);
    qmlRegisterAnonymousType<TranscribeJob>(moduleName, 1);
    qmlRegisterAnonymousType<TranscribeSegment>(moduleName, 1);
}
