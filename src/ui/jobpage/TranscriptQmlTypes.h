#pragma once

// Makes the transcript's models creatable in QML (SegmentListModel, SegmentEditSession, SegmentActions,
// RunningTextVM, HistoryKeys) and the records and job view model they take known to it.
void registerTranscriptQmlTypes(const char* moduleName);
