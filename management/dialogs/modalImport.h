#pragma once

#include <QDialog>
#include <QStringList>

#include "management/books/projectInfo.h"

namespace Ui {
class modalImport;
}

// Shows an archive's descriptor and confirms the name it is imported under.
// A whole-book import takes a name that may become a book folder and is
// none of the existing names; a branch import shows the name read-only.
class modalImport : public QDialog
{
    Q_OBJECT
public:
    modalImport(const QString& archivePath, const projectInfo& info, const QStringList& existingNames,
        bool branchImport, QWidget* parent);
    ~modalImport() override;

signals:
    void ImportConfirm(projectInfo info);
    void ImportCancel();

private slots:
    void nameChanged(const QString& name);
    void confirm();
    void cancel();

private:
    bool acceptable(const QString& name) const;

    Ui::modalImport* ui;
    projectInfo info;
    QStringList existing;
    bool branch = false;
};
