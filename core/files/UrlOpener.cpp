/*
 * Opens a URL through a replaceable handler shared by the whole process, or through
 * QDesktopServices while that handler is empty.
 */
#include "core/files/UrlOpener.h"

#include <QDesktopServices>

namespace {
UrlOpener::Handler& handler()
{
    static UrlOpener::Handler installed;
    return installed;
}
} // namespace

bool UrlOpener::Open(const QUrl& url)
{
    if (handler())
        return handler()(url);
    return QDesktopServices::openUrl(url);
}

void UrlOpener::SetHandler(Handler replacement)
{
    handler() = std::move(replacement);
}
