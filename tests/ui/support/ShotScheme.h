#pragma once

#include "ui/shell/AppTheme.h"

#include <QByteArray>
#include <QQuickItem>
#include <QQuickWindow>

namespace ShotScheme {

// scripts/screenshot --dark asks for the dark scheme through SCRIVORA_SHOT_SCHEME; the picture then shows
// what a desktop that prefers dark gets with the stored choice "System". --text-scale F asks through
// SCRIVORA_SHOT_TEXT_SCALE for text as a desktop that scales it by F draws it.
inline void apply()
{
    if (qgetenv("SCRIVORA_SHOT_SCHEME") == QByteArrayLiteral("dark"))
        AppTheme::instance().setDesktopPrefersDark(true);
    bool ok = false;
    const double textScale = qEnvironmentVariable("SCRIVORA_SHOT_TEXT_SCALE").toDouble(&ok);
    if (ok)
        AppTheme::instance().setTextScale(textScale);
}

// A bare window takes the scheme's colours the way the application's themed windows do: explicitly, on
// everything it shows. Its menus and popups do not inherit a palette set on its content, so each takes its own.
inline void paint(QQuickWindow& window)
{
    const QVariantMap colors = AppTheme::instance().colors();
    window.setColor(colors.value("window").value<QColor>());
    QList<QObject*> owners{window.contentItem()};
    for (QQuickItem* shown : window.contentItem()->childItems())
        for (QObject* child : shown->findChildren<QObject*>())
            if (child->inherits("QQuickPopup"))
                owners.append(child);
    for (QObject* owner : owners) {
        auto* palette = owner->property("palette").value<QObject*>();
        if (!palette)
            continue;
        // Each group on its own, as ThemedWindow does, so the disabled colours are never overwritten.
        const QVariantMap disabledColors = AppTheme::instance().disabledColors();
        const std::pair<const char*, const QVariantMap*> groups[] = {
            {"active", &colors}, {"inactive", &colors}, {"disabled", &disabledColors}};
        for (const auto& [name, groupColors] : groups)
            if (auto* group = palette->property(name).value<QObject*>())
                for (auto it = disabledColors.cbegin(); it != disabledColors.cend(); ++it)
                    group->setProperty(qPrintable(it.key()), groupColors->value(it.key()));
    }
}

} // namespace ShotScheme
