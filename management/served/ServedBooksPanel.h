#pragma once

#include <QObject>
#include <QString>

#include "core/book/bookOwn.h"

class ControlHost;
class ServedBooks;
namespace Ui {
class sdiBooks;
}

// The served books on the Control page: Start and Stop for the selected
// entry, and the Networking rows of the details pane (monitor, clients,
// state). The managers themselves are ServedBooks', which this panel shows.
class ServedBooksPanel : public QObject
{
    Q_OBJECT
public:
    // selected: the page's selected entry, read at each use.
    ServedBooksPanel(ControlHost* host, ServedBooks& books, const QString& selected, QObject* parent);

    // Takes over the Networking widgets of the page's form.
    void Setup(Ui::sdiBooks* form);

    // Warns once when books start with the page and the computer has no
    // usable network configuration.
    void CheckNetwork(bool booksToStart);
    // Start and Stop for the selected entry (both off unless it is a network
    // book), and the Networking tab shown for a network book only.
    void UpdateStartStop(bool network);
    void ShowNetworkingTab(bool network);
    // The served-book rows of the details pane for the selected book; the
    // listed properties stand in until the book has been started.
    void FillDetail(const bookOwn& listed);
    void RefreshMonitor();

signals:
    // The details pane of the selected book needs drawing again.
    void DetailChanged();

public slots:
    void StartClicked();
    void StopClicked();

private slots:
    void updateClients(const QString& dbName);

private:
    void bookLoaded(const QString& name, bool ok);
    void bookStopped(const QString& name);
    void statusChanged(const QString& name);

    ControlHost* mainWindow;
    ServedBooks& served;
    Ui::sdiBooks* ui = nullptr;
    const QString& selectedBook;
};
