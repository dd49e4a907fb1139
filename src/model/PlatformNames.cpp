/*
 * Rewrites text shown to people with two tables. forThisSystem() runs every phrase of the first
 * over the text in table order, each pass working on the result of the one before;
 * nameForThisSystem() looks for the whole text in the second and stops at the first match. Text
 * that matches nothing comes back unchanged.
 */
#include "model/PlatformNames.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace PlatformNames {
namespace {

// Longer phrases come first so that a version phrase is replaced whole.
constexpr std::array<std::pair<const char*, const char*>, 25> replacements{{
    {"Notifications are blocked in System Settings", "No notification server answered"},
    {"To enable notifications, go to System Settings > Notifications > Scrivora and allow notifications",
     "To enable notifications, make sure a notification server is running on your desktop (most desktops start "
     "one), then turn notifications on again here"},
    {"Apple Translation is supported on macOS Sequoia and later",
     "On-device translation uses Apertium and works for the language pairs installed on this system"},
    {"Apple Translation only works on macOS Sequoia",
     "On-device translation uses Apertium and works for the language pairs installed on this system"},
    {"This feature requires macOS 26 Tahoe or later with Apple Intelligence enabled",
     "This feature needs an on-device language model, and none is available on this system"},
    {"Apple Translation", "On-device (Apertium)"},
    {"Built-in macOS speech recognition. Fast, private, and works offline. Supports multiple languages including "
     "English, Chinese, Japanese, Korean, Spanish, French, German, and 20+ more",
     "Built-in speech recognition (PocketSphinx). Fast, private, and works offline. Supports the languages whose "
     "speech models are installed on this system"},
    {"Apple On-Device", "On-device (PocketSphinx)"},
    {"Apple Speech Recognition", "PocketSphinx"},
    {"Apple Intelligence requires macOS 26.0 or later", "No on-device language model is available on this system"},
    {"Apple Intelligence error", "On-device model error"},
    {"from Apple Intelligence", "from the on-device model"},
    {"by Apple Intelligence", "by the on-device model"},
    {"Apple Intelligence", "on-device model"},
    {"Apple AI", "on-device AI"},
    {"macOS 26 Tahoe or later", "this system"},
    {"macOS 26.0 or later", "this system"},
    {"macOS 26 and later", "this system"},
    {"macOS Sequoia and later", "this system"},
    {"macOS Sequoia", "this system"},
    {"macOS", "this system"},
    {"System Settings", "Settings"},
    {"Finder", "File Manager"},
    {"Terminal", "a terminal"},
    {"your Mac’s", "your computer’s"},
}};

// Names that stand alone; matched against the whole text only.
constexpr std::array<std::pair<const char*, const char*>, 2> names{{
    {"Apple", "On-device"},
    {"Apple Intelligence", "On-device model"},
}};

} // namespace

QString forThisSystem(const QString& text)
{
    QString result = text;
    // With "macOS 26.0 or later" ahead of "macOS", that phrase becomes "this system"; the other
    // way round it would end as "this system 26.0 or later". A replacement must not contain a
    // phrase listed further down, or a later pass would rewrite it again.
    for (const auto& [from, to] : replacements) {
        // escape() makes the dot in "26.0" and the plus in "20+" literal. The word boundaries keep
        // "Finder" from matching inside "Finders", and they need each phrase to begin and end with
        // a word character.
        const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(QString::fromUtf8(from))
            + QStringLiteral("\\b"));
        result.replace(word, QString::fromUtf8(to));
    }
    return result;
}

QString nameForThisSystem(const QString& name)
{
    // The match is exact, case included, and reads the table as Latin-1, so its names must stay
    // plain ASCII.
    for (const auto& [from, to] : names)
        if (name == QLatin1String(from))
            return QString::fromUtf8(to);
    return name;
}

} // namespace PlatformNames
