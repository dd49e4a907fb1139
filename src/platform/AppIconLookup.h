#pragma once

#include <QString>

#include <optional>

// The icon of an application known by the name a person reads (a recorded application's name): the
// icon of the installed desktop entry whose Name, or else whose file name, matches it, case ignored.
// Found icons are kept for the life of the process; a name without one is looked up again next time.
class AppIconLookup {
public:
    AppIconLookup() = delete;

    static std::optional<QString> iconForName(const QString& name);

private:
    static std::optional<QString> search(const QString& key);
};
