#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

// The toolkit's file dialog with its dates written in the default locale
// (the interface language's) rather than the system's: its own list writes
// the modification time in the system locale whatever the program speaks.
namespace FileChooser {

QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
QStringList OpenFileNames(
    QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
QString SaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
    QFileDialog::Options options = QFileDialog::Options());

// Gives `dialog` the dates of the default locale; a native dialog writes
// them itself.
void UseDefaultLocale(QFileDialog* dialog);

} // namespace FileChooser
