#pragma once

#include <QString>

#include <optional>

// The installed application known by the name a person reads (a recorded application's name): the
// desktop entry whose Name, or else whose file name, matches it, case ignored, and that names an icon
// the icon theme has. Found entries are kept for the life of the process; a name without one is looked up
// again next time.
class AppIconLookup {
public:
    AppIconLookup() = delete;

    struct Entry {
        // The entry's Name, as the desktop shows it.
        QString name;
        QString icon;
    };

    static std::optional<Entry> entryForName(const QString& name);
    static std::optional<QString> iconForName(const QString& name);

private:
    static std::optional<Entry> search(const QString& key);
};
