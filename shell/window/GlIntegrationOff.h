#pragma once

#include <QByteArray>

// Keeps the toolkit's X11 platform from loading an OpenGL integration (and
// with it a software renderer of tens of MiB) that the program never draws
// with. For the program only: the setting is made before the application
// object exists, unless the user made one, and taken back once the platform
// has read it, so that programs started for the user ("Open", "Open with...",
// the browser) get the user's environment.
class GlIntegrationOff
{
public:
    // The variable the platform reads, and the value that loads none.
    static constexpr const char* Variable = "QT_XCB_GL_INTEGRATION";
    static constexpr const char* None = "none";

    // Before the application object: sets the variable unless it is set.
    GlIntegrationOff();
    // Once the application object exists: has the platform settle its
    // OpenGL integration now, then gives the environment back as it was.
    void platformStarted();

private:
    bool madeHere = false;
};
