/*
 * Restores a dialog's size in readSize and saves it in writeSize, which the constructor ties to
 * QDialog::finished. Both use the object name as the key, so it must be set before readSize and
 * stay the same until the dialog finishes. Until readSize has supplied a path, finishing writes
 * nothing.
 */
#include "widgets/dialogs/sizeSavingDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>

sizeSavingDialog::sizeSavingDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    connect(this, &QDialog::finished, this, &sizeSavingDialog::writeSize);
}

void sizeSavingDialog::readSize(const QString& path, bool adjust, bool useDefault)
{
    iniPath = path;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Geometry"));
    const QVariant stored = ini.value(objectName());
    ini.endGroup();
    if (stored.isValid() && stored.canConvert<QSize>()) {
        const QSize size = stored.toSize();
        if (size.isValid()) {
            resize(size);
            return;
        }
    }
    if (adjust) {
        // Put off to the event loop, so that widgets added after this call still count in the size
        // hint.
        QTimer::singleShot(0, this, [this] { adjustSize(); });
    } else if (useDefault) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            resize(area.width() * 30 / 100, area.height() * 60 / 100);
        }
    }
}

void sizeSavingDialog::writeSize()
{
    if (iniPath.isEmpty())
        return;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Geometry"));
    ini.setValue(objectName(), geometry().size());
    ini.endGroup();
}
