#pragma once

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QString>

#include <optional>

// What a job's segments held before a translation run: one text in every segment, under one label.
struct EarlierTranslation {
    std::optional<QString> text;
    std::optional<QString> label;

    void giveTo(TranscribeJob& job) const
    {
        for (TranscribeSegment* segment : job.orderedSegments())
            segment->setTranslatedText(text);
        job.setTranslatedLanguage(label);
    }
};
