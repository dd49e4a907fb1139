#pragma once

#include "ui/shell/SettingsTab.h"

#include <QList>
#include <QString>

#include <optional>

class SottovoxModel;

// The engine and model menu: one section per engine, headers in order, each row with the settings tab
// that downloads it. Whisper rows split by distillation; the whisper.cpp and platform speech sections
// only appear with rows.
struct ModelMenuSection {
    QString header;
    QList<SottovoxModel*> rows;
    // None for the platform speech section: its rows are not downloaded from a tab.
    std::optional<SettingsTab> downloadTab;

    static QList<ModelMenuSection> build(const QList<SottovoxModel*>& marlowave, const QList<SottovoxModel*>& sottovox,
                                         const QList<SottovoxModel*>& whisperCpp,
                                         const QList<SottovoxModel*>& platform);
};
