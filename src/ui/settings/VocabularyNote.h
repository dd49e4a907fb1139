#pragma once

#include <QString>

class SottovoxModel;

// What the vocabulary field says beside itself for the model a job runs with: how many of its terms the
// Whisper engines' prompt holds ("Uses 38 of 52 terms"), or that the model's engine cannot use them.
namespace VocabularyNote {

QString text(const SottovoxModel* model, const QString& vocabulary);

}
