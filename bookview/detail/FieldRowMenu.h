#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

// The menu of a row of the detail pane: properties, select all and copy of
// the row's value view, delete. The pane decides what properties and
// delete do.
class FieldRowMenu : public QObject
{
    Q_OBJECT
public:
    explicit FieldRowMenu(QWidget* pane);

    // Opens the menu on `row` at `globalPos`, for its value view `view`;
    // nothing opens without a view.
    void Exec(QWidget* row, QWidget* view, bool deletable, QPoint globalPos);
    // The row the menu was last opened on, while it lives.
    QWidget* Row() const { return row; }
    void Forget();

signals:
    void PropertiesChosen();
    void DeleteChosen();

private slots:
    void selectAll();
    void copyContents();

private:
    QMenu* menu = nullptr;
    QAction* actionCopy = nullptr;
    QAction* actionDeleteField = nullptr;
    QPointer<QWidget> row;
    QPointer<QWidget> view;
};
