#include "shell/window/GlIntegrationOff.h"

#include <QOpenGLContext>

GlIntegrationOff::GlIntegrationOff()
{
    if (qEnvironmentVariableIsSet(Variable))
        return;
    madeHere = qputenv(Variable, None);
}

void GlIntegrationOff::platformStarted()
{
    if (!madeHere)
        return;
    // The X11 platform reads the variable when first asked about OpenGL;
    // after that it keeps its answer.
    QOpenGLContext::supportsThreadedOpenGL();
    qunsetenv(Variable);
    madeHere = false;
}
