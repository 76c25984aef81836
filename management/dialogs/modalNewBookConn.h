#pragma once

#include <QDialog>

class AppHost;
namespace Ui {
class modalNewBookConn;
}

// Asks whether a new book or a connection to a network book is to be made.
// The connection choice is disabled in the form.
class modalNewBookConn : public QDialog
{
    Q_OBJECT
public:
    explicit modalNewBookConn(AppHost* window);
    ~modalNewBookConn() override;

signals:
    void NewBook();
    void NewConnection();

private slots:
    void btnBookClicked();
    void btnConnectionClicked();

private:
    Ui::modalNewBookConn* ui;
};
