/*
 * Keeps one QIcon per path in a hash made on the first Get and deleted when the application object
 * goes. Apply fetches the buttons' icons through the same hash.
 */
#include "widgets/style/SharedIcons.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHash>
#include <QVariant>

namespace {
QHash<QString, QIcon>* icons = nullptr;

// Goes with the application object, while the pixmaps can still go.
void dropIcons()
{
    delete icons;
    // Null makes a later Get build a new hash and register this routine again.
    icons = nullptr;
}
} // namespace

QIcon SharedIcons::Get(const QString& path)
{
    if (!icons) {
        icons = new QHash<QString, QIcon>;
        qAddPostRoutine(dropIcons);
    }
    auto found = icons->constFind(path);
    if (found == icons->cend())
        found = icons->insert(path, QIcon(path));
    return *found;
}

void SharedIcons::Apply(QWidget* form)
{
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        const QVariant path = button->property("sharedIcon");
        if (path.isValid())
            button->setIcon(Get(path.toString()));
    }
}
