#pragma once

#include <QString>
#include <functional>

class MainWindow;

// The whole life of the program: guard, process-wide objects, main window,
// event loop and tear-down. `appFolder` overrides the application folder
// (empty: the folder of the executable); `afterInit` runs once the window
// is initialised, before the event loop.
int RunKestBook(int argc, char* argv[], const QString& appFolder = QString(),
    const std::function<void(MainWindow&)>& afterInit = {});
