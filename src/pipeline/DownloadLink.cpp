/*
 * Parses the text in strict mode, so a malformed address is refused instead of repaired, and
 * compares the scheme without regard to case.
 */
#include "pipeline/DownloadLink.h"

Result<QUrl> DownloadLink::parse(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return AppError{"DownloadLink", 1,
                        "This link can't be downloaded. Enter a web address that starts with http:// or https://.", {}};
    return url;
}
