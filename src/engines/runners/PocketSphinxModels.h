#pragma once

#include "engines/runners/PocketSphinxModelFiles.h"

#include <QString>
#include <QStringList>

#include <optional>

// The speech models installed on this system, one folder per locale under one root (the layout Debian's
// model packages use: "en-us/" holding the acoustic model folder, a ".dict" dictionary and a language
// model). A locale is supported when its folder exists, and installed when that folder holds an acoustic
// model and a dictionary. Locales are named by BCP-47 identifiers such as "en-US".
class PocketSphinxModels {
public:
    // Where the models live unless the environment names another root.
    static constexpr const char* defaultRoot = "/usr/share/pocketsphinx/model";
    static constexpr const char* rootVariable = "SCRIVORA_POCKETSPHINX_MODELS";

    explicit PocketSphinxModels(QString root);
    // The models of this system: the root named by SCRIVORA_POCKETSPHINX_MODELS, else the default.
    static PocketSphinxModels system();

    QStringList supportedLocales() const;
    QStringList installedLocales() const;
    // The locale's files when it is installed.
    std::optional<PocketSphinxModelFiles> files(const QString& localeId) const;

    // "en-us" becomes "en-US": the language in lower case, a region in upper case.
    static QString localeIdForFolder(const QString& folderName);

private:
    QStringList localeFolders() const;

    QString m_root;
};
