#pragma once

#include <QString>

// The files one locale's recogniser is made of: the acoustic model folder, the pronunciation dictionary
// and the language model (empty when the locale's folder holds none).
struct PocketSphinxModelFiles {
    QString localeId;
    QString acousticModel;
    QString dictionary;
    QString languageModel;
};
