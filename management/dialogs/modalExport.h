#pragma once

#include <QDialog>

#include "management/books/projectInfo.h"

class AppHost;
namespace Ui {
class modalExport;
}

// Confirms an export: the archive file, the name and the remarks that go
// into the descriptor. Emits Export once, on a confirmed export.
class modalExport : public QDialog
{
    Q_OBJECT
public:
    modalExport(const QString& name, const projectInfo& info, AppHost* window, QWidget* parent);
    ~modalExport() override;

    // Removes the characters " / : * ? < > | from a name.
    static QString StripName(QString name);

signals:
    void Export(projectInfo info);

private slots:
    void pathChanged(const QString& path);
    void pathClicked();
    void exportClicked();

private:
    Ui::modalExport* ui;
    AppHost* mainWindow;
    QString cleanName;
    int id = -1;
};
