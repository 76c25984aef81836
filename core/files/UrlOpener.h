#pragma once

#include <QUrl>

#include <functional>

// The one road from the program to the desktop's URL handler (web pages,
// "mailto:" addresses, files and folders). Tests install a handler so that
// no desktop program is started.
class UrlOpener
{
public:
    using Handler = std::function<bool(const QUrl&)>;

    // Hands the address to the installed handler, or to the desktop.
    static bool Open(const QUrl& url);

    // Replaces the desktop by `handler`; an empty function restores it.
    static void SetHandler(Handler handler);
};
