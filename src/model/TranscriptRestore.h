#pragma once

class TranscribeJob;
class TranscriptState;

// Writes a transcript state back onto its job: each record the state holds takes its fields, and one that
// is gone is made anew under the same id (with its words, when the state holds them); the records the
// state names as absent are removed. Saving is left to the caller.
class TranscriptRestore {
public:
    static void apply(const TranscriptState& state, TranscribeJob& job);
};
