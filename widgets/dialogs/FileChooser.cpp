/*
 * Runs the toolkit's file dialog modally, with modification times written in the default locale.
 * Each of the three choosing functions sets up a dialog on the stack and passes it to `chosen`,
 * which installs the date proxy before showing it. Cancelling gives an empty list, which `first`
 * turns into an empty string.
 */
#include "widgets/dialogs/FileChooser.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {
// The list's modification time column, as the file system model numbers it.
const int TimeColumn = 3;

class LocaleDates : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the displayed text of the time column is replaced; other roles and columns pass
    // through. The index belongs to the proxy and must be mapped before the file model is asked.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == TimeColumn)
            if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
                const QDateTime time = files->lastModified(mapToSource(index));
                return time.isValid() ? QLocale().toString(time, QLocale::ShortFormat) : QString();
            }
        return QIdentityProxyModel::data(index, role);
    }
};

QString first(const QStringList& files)
{
    return files.isEmpty() ? QString() : files.first();
}

QStringList chosen(QFileDialog& dialog)
{
    FileChooser::UseDefaultLocale(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}
} // namespace

namespace FileChooser {

void UseDefaultLocale(QFileDialog* dialog)
{
    // The dialog is the proxy's parent and deletes it with itself.
    dialog->setProxyModel(new LocaleDates(dialog));
}

QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return first(chosen(dialog));
}

QStringList OpenFileNames(
    QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return chosen(dialog);
}

QString SaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
    QFileDialog::Options options)
{
    QFileDialog dialog(parent, caption, path, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(options);
    return first(chosen(dialog));
}

} // namespace FileChooser
