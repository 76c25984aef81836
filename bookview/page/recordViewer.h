#pragma once

#include <QDialog>

namespace Ui {
class recordViewer;
}

// An empty window for one record, opened beside the book page.
class recordViewer : public QDialog
{
    Q_OBJECT
public:
    explicit recordViewer(QWidget* parent = nullptr);
    ~recordViewer() override;

private:
    Ui::recordViewer* ui;
};
