#pragma once

#include <QString>

#include <optional>

// Where the yt-dlp tool is taken from. The built-in choice looks where ffmpeg is looked for (the application's
// "resources" folder, then "/usr/local/bin", then PATH); the system choice looks only on the extended search path.
class YtDlpLocator {
public:
    // PATH (empty when unset), then ~/.local/bin and the other folders where users install tools, joined by ":".
    static QString extendedSearchPath();
    static std::optional<QString> systemTool();
    static std::optional<QString> builtInTool();
};
