#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QList>

// GPT-2's byte-level BPE vocabulary (ids 0-50255) as the raw bytes each token stands for, followed by
// the empty token 50256 of multilingual Whisper models.
namespace GptVocabulary {

Result<QList<QByteArray>> load();

}
