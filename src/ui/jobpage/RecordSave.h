#pragma once

class PersistentRecord;

// Saves the context the record lives in; a failure is printed and the change stays in memory.
void saveRecordContext(const PersistentRecord* record);
