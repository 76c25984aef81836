#pragma once

#include <QDir>
#include <QString>

// What the book optimisation needs of the main window: the book folders and
// the progress overlay. The main window implements it.
class OptimizerHost
{
public:
    virtual ~OptimizerHost() = default;

    // Folder of that name inside the Books folder (made first when `create`
    // is set); the Books folder itself when it is missing and not made.
    virtual QDir Dir(QString name, bool create) = 0;
    // Freezes the window and fades the progress panel in.
    virtual void ShowProgress(bool white, bool secondStyle, bool showCancel) = 0;
    virtual void SetProgressTitle(QString text) = 0;
    // Lets the window be resized again and fades the panel out.
    virtual void HideProgress() = 0;
};
