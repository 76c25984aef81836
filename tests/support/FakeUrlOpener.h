#pragma once

#include <QList>
#include <QUrl>

#include "core/files/UrlOpener.h"

// Records the addresses the program hands to the desktop for the lifetime of
// the object, instead of starting a desktop program.
class FakeUrlOpener
{
public:
    FakeUrlOpener()
    {
        UrlOpener::SetHandler([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    ~FakeUrlOpener() { UrlOpener::SetHandler({}); }
    FakeUrlOpener(const FakeUrlOpener&) = delete;
    FakeUrlOpener& operator=(const FakeUrlOpener&) = delete;

    QList<QUrl> opened;
};
