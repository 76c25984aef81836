#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// Icons of the program's pictures, made once per program: every widget
// that shows a picture shows the same icon, so that the pixmaps the toolkit
// scales and caches for it are made and kept once, not again for every
// page or dialog that is built.
namespace SharedIcons {

// The icon of the picture at `path` (a resource path).
QIcon Get(const QString& path);
// Gives every button under `form` whose "sharedIcon" property names a
// picture that picture's icon (forms name their buttons' pictures so).
void Apply(QWidget* form);

} // namespace SharedIcons
