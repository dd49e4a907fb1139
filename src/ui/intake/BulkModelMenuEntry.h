#pragma once

#include "ui/shell/SettingsTab.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

class SottovoxModel;

// One line of the bulk sheet's model menu: a section heading, a divider, or a catalogue row with what
// choosing it does.
struct BulkModelMenuEntry {
    enum class Kind { heading, divider, row };
    // How a row that is not on disk answers a click.
    enum class Missing {
        openSettings,
        // The settings request waits for the next turn of the event loop.
        openSettingsLater,
        // The row cannot be chosen at all.
        disabled,
    };

    Kind kind = Kind::row;
    QString text;
    QPointer<SottovoxModel> model;
    SettingsTab tab = SettingsTab::transcription;
    Missing missing = Missing::openSettings;

    bool isDownloaded() const;
    // The trailing mark: a symbol name, or the text shown where no download is possible.
    QString mark() const;
    bool enabled() const { return kind == Kind::row && (missing != Missing::disabled || isDownloaded()); }
    // Why the row's model cannot be had on this system; empty when it can.
    QString unavailableReason() const;
    // What the menu view lays out: kind, text, mark, downloaded, enabled, unavailable (the reason).
    QVariantMap toVariant() const;
};
