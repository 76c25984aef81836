#pragma once

#include <QString>
#include <Qt>

#include <functional>

class QDrag;
class QDropEvent;
class QObject;

// The drags of the book page go through here. By default a drag runs the
// toolkit's QDrag::exec and the drop handlers read the toolkit's source.
// A test installs a runner in place of exec that delivers the drag's data to
// the real drop handlers, and names the source the handlers are to see.
namespace DragSeam {
// The formats of the page's own drags: the record toolbox's and the import
// item's (with the toolkit's item-model form), the field toolbox's.
inline const QString ItemModelFormat = QStringLiteral("application/x-qabstractitemmodeldatalist");
inline const QString RecordToolboxFormat = QStringLiteral("kestBook/rtoolbox");
inline const QString ImportFormat = QStringLiteral("kestBook/rimport");
inline const QString FieldToolboxFormat = QStringLiteral("kestBook/ftoolbox");

using Runner = std::function<Qt::DropAction(QDrag* drag)>;

// Runs the drag; with a runner installed, the runner takes it (and the drag
// object is disposed of afterwards).
Qt::DropAction Exec(QDrag* drag, Qt::DropActions actions);
// The object that started the drag being dropped.
QObject* Source(const QDropEvent* event);

void SetRunner(Runner runner);
void SetSource(QObject* source);
} // namespace DragSeam
