/*
 * Starts, restarts and stops the network books served from this computer and draws their state in
 * the Control page's form. A book's manager enters loadingBooks at its start, moves to
 * runningBooks once its load is reported, and to stoppingBooks when a stop is under way, so a name
 * is in at most one of the three. Manager signals arrive as slots, and those that use the manager
 * look it up again first, because the sender may be gone. Setup has to run before the book and
 * drawing calls, since ui is null until then.
 */
#include "management/served/ServedBooksPanel.h"

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "management/books/ControlHost.h"
#include "network/server/DBManager.h"
#include "network/wire/NetTimings.h"
#include "storage/book/Logger.h"
#include "ui_sdiBooks.h"

#include <QHostInfo>
#include <QTimer>

namespace {

// Without a usefulFunctions instance the fixed format applies: 5 March 2024, 14:07:09 becomes
// "05.03.2024 14:07:09". An invalid time gives an empty text.
QString dateTimeText(const QDateTime& time)
{
    const usefulFunctions* uf = usefulFunctions::s_pInstance;
    return time.toString(uf ? uf->dateTimeFormat : QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Kinds outside 1 to 4 get a null icon, so the cell shows its text alone.
QIcon osIcon(int osKind)
{
    switch (osKind) {
    case 1:
        return QIcon(QStringLiteral(":/img/img/windows.png"));
    case 2:
        return QIcon(QStringLiteral(":/img/img/linux.png"));
    case 3:
        return QIcon(QStringLiteral(":/img/img/android.png"));
    case 4:
        return QIcon(QStringLiteral(":/img/img/mac.png"));
    default:
        return QIcon();
    }
}

} // namespace

// The selection is held by reference, so the page's string must outlive this object; in return a
// changed selection is seen without any call. The timer stays idle until threadDbLoaded has a book
// to release.
ServedBooksPanel::ServedBooksPanel(ControlHost* host, const QString& selected,
    std::function<bookOwn(const QString&)> properties, QObject* parent)
    : QObject(parent)
    , mainWindow(host)
    , selectedBook(selected)
    , readProperties(std::move(properties))
{
    timerStartWork = new QTimer(this);
    timerStartWork->setObjectName(QStringLiteral("timerStartWork"));
    connect(timerStartWork, &QTimer::timeout, this, &ServedBooksPanel::timerStartWorkTimeout);
}

void ServedBooksPanel::Setup(Ui::sdiBooks* form)
{
    ui = form;
    // Column "I" is 23 pixels wide, narrower than the style's least section.
    ui->tbl_Users->horizontalHeader()->setMinimumSectionSize(23);
    // The Synchronization row and the cloud login and folder have no action.
    for (QWidget* w :
        std::initializer_list<QWidget*> {ui->label_Sync, ui->btn_UploadToYandex, ui->btn_DownloadFromYandex,
            ui->labelLogin, ui->lineYaLogin, ui->labelCatalog, ui->lineYaCatalog})
        w->hide();
    connect(ui->btn_Start, &QToolButton::clicked, this, &ServedBooksPanel::StartClicked);
    connect(ui->btn_Stop, &QToolButton::clicked, this, &ServedBooksPanel::StopClicked);
}

ServedBooksPanel::~ServedBooksPanel()
{
    stopAll();
}

// Stops every manager the page started: none outlives the page. Each stop
// waits at most for the request its book is running.
void ServedBooksPanel::stopAll()
{
    // Managers in stoppingBooks are included because they have only been asked to end; skipping
    // them would let one outlive the page.
    const int limit = NetTimings::Get().stopLimit;
    for (DBManager* manager : stoppingBooks)
        DBManager::Stop(manager, limit);
    stoppingBooks.clear();
    for (DBManager* manager : loadingBooks)
        DBManager::Stop(manager, limit);
    loadingBooks.clear();
    for (DBManager* manager : runningBooks)
        DBManager::Stop(manager, limit);
    runningBooks.clear();
    startQueue.clear();
}

void ServedBooksPanel::CheckNetwork(bool booksToStart)
{
    if (!booksToStart)
        return;
    // The computer looks up its own host name, and an empty address list counts as no usable
    // network. The lookup blocks the window until it is answered.
    if (QHostInfo::fromName(QHostInfo::localHostName()).addresses().isEmpty())
        mainWindow->msgBox(Translator::T("Cannot retrieve network configuration data.") + QLatin1Char('\n')
                + Translator::T("Probably computer name contains inconsistent symbols."),
            Enums::MT_Error, qobject_cast<QWidget*>(parent()));
}

// A book that is stopping is still held by its manager.
bool ServedBooksPanel::WorkAsServer(const QString& name) const
{
    // A book still loading gives false here, although UpdateStartStop already counts it as served.
    return runningBooks.contains(name) || stoppingBooks.contains(name);
}

void ServedBooksPanel::StartClicked()
{
    if (selectedBook.isEmpty() || stoppingBooks.contains(selectedBook))
        return;
    // Both buttons change before the start, so a second click cannot arrive while the book loads.
    // threadDbLoaded later sets them again from the real state.
    ui->btn_Start->setEnabled(false);
    ui->btn_Stop->setEnabled(true);
    StartBook(selectedBook);
}

void ServedBooksPanel::StartBook(const QString& name)
{
    // A book starts again once its stop has finished.
    if (stoppingBooks.contains(name))
        return;
    // This line and the fresh properties are recorded before the type and manager checks, so the
    // details pane shows current ini values even when no new manager is created.
    monitorLines[name].append(monitorRecord(Translator::T("Book started"), QString()));
    RefreshMonitor();
    const bookOwn props = readProperties(name);
    startedProps[name] = props;
    if (props.type != Enums::BT_Network)
        return;

    // A loaded book keeps its manager and is relaunched in place. The new properties must be
    // handed over before launch is invoked, and invoking by name makes launch run in the manager's
    // own thread.
    if (DBManager* manager = runningBooks.value(name)) {
        manager->PrepareRestart(props);
        QMetaObject::invokeMethod(manager, "launch");
        return;
    }
    // A book still loading gets no second manager.
    if (loadingBooks.contains(name))
        return;

    auto* manager = new DBManager(props, Enums::FileStorage(props.fileStorage), 0, 5,
        mainWindow->GlobalSettings().log, mainWindow->BooksPath());
    // Connecting and registering come before Start: threadDbLoaded ignores a manager that is not
    // in loadingBooks, so a load reported earlier would be lost.
    connectManager(manager);
    loadingBooks.insert(name, manager);
    DBManager::Start(manager);
}

// Signals emitted in a manager's thread are queued to the window thread, so the slots need no lock
// for the hashes. SnapshotEnded is passed straight on as this object's own signal. Finished is
// missing here because StopBook connects it when it is needed.
void ServedBooksPanel::connectManager(DBManager* manager)
{
    connect(manager, &DBManager::StatusChanged, this, &ServedBooksPanel::threadStatusChanged);
    connect(manager, &DBManager::DbLoadFinished, this, &ServedBooksPanel::threadDbLoaded);
    connect(manager, &DBManager::ClientEnter, this, &ServedBooksPanel::updateClients);
    connect(manager, &DBManager::ClientExit, this, &ServedBooksPanel::updateClients);
    connect(manager, &DBManager::AddMonitorRecord, this, &ServedBooksPanel::addMonitorRecord);
    connect(manager, &DBManager::SnapshotEnded, this, &ServedBooksPanel::SnapshotEnded);
}

void ServedBooksPanel::threadDbLoaded(QString name, bool dbLoaded)
{
    if (mainWindow->GlobalSettings().log)
        Logger::ProgramLog(name, QStringLiteral("threadDbLoaded %1").arg(dbLoaded ? 1 : 0));
    // The sender is only compared, never used, unless it is one of ours: a
    // manager stopped while loading may be gone already.
    QObject* from = sender();
    // Name and address must both match. If a book was stopped while loading and then started
    // again, a late signal from the first manager carries the same name but must not promote the
    // second.
    DBManager* manager = loadingBooks.value(name);
    if (!manager || manager != from)
        return;
    // The entry goes in both outcomes. After a failed load the name is in none of the hashes, so
    // UpdateStartStop offers Start again.
    loadingBooks.remove(name);
    if (!dbLoaded) {
        // Ends its thread and releases its activity log.
        DBManager::Stop(manager, NetTimings::Get().stopLimit);
        if (name == selectedBook)
            UpdateStartStop(true);
        return;
    }
    runningBooks.insert(name, manager);
    startQueue.append(name);
    // An idle timer means no release is in progress, so this book goes at once and later ones
    // follow one per interval. With A, B and C loaded together, A is released now, B after one
    // interval, C after two, and the third tick finds the queue empty and stops the timer.
    if (!timerStartWork->isActive()) {
        timerStartWorkTimeout();
        timerStartWork->start(NetTimings::Get().startWork);
    }
    if (name == selectedBook) {
        UpdateStartStop(true);
        emit DetailChanged();
    }
}

void ServedBooksPanel::timerStartWorkTimeout()
{
    if (startQueue.isEmpty()) {
        timerStartWork->stop();
        return;
    }
    const QString name = startQueue.takeFirst();
    // A name without a running manager is passed over and simply uses up its tick.
    if (DBManager* manager = runningBooks.value(name))
        QMetaObject::invokeMethod(manager, "work");
}

void ServedBooksPanel::StopClicked()
{
    // Stop goes off before the request. Afterwards UpdateStartStop leaves both buttons off while
    // the book is stopping, and bookStopped turns Start on at the end.
    ui->btn_Stop->setEnabled(false);
    StopBook(selectedBook);
    UpdateStartStop(true);
}

void ServedBooksPanel::TakeSnapshot(const QString& name, const QString& target)
{
    // Only a loaded book can deliver a snapshot; one that is loading or stopping takes the path
    // below and is told false.
    if (DBManager* manager = runningBooks.value(name)) {
        manager->TakeSnapshot(target);
        return;
    }
    // Told after the caller's turn, as a manager's end would be.
    QTimer::singleShot(0, this, [this, target]() { emit SnapshotEnded(target, false); });
}

void ServedBooksPanel::StopBook(const QString& name)
{
    if (mainWindow->GlobalSettings().log)
        Logger::ProgramLog(name, QStringLiteral("   mw::stopDatabase %1").arg(name));
    // A book still loading is stopped as well, so it never starts serving
    // after Stop.
    DBManager* manager = runningBooks.take(name);
    // take also removes the entry, so from here on the book is neither running nor loading and
    // status signals from its manager are ignored.
    if (!manager)
        manager = loadingBooks.take(name);
    if (manager) {
        // A book stopped before its turn must not be released to network work by a later tick.
        startQueue.removeAll(name);
        // The window goes on while the manager drops its waiting requests,
        // ends its clients, closes its port and lets the book go; "Book
        // stopped" follows its Finished (queued here).
        connect(manager, &DBManager::Finished, this, [this, name, manager]() { bookStopped(name, manager); });
        // If the request returns false, nothing is waited for: the connection is dropped again and
        // the book is reported stopped at once.
        if (DBManager::RequestStop(manager)) {
            // Inserting after the request is early enough, because the queued Finished cannot be
            // handled before this function has returned.
            stoppingBooks.insert(name, manager);
            emit DetailChanged();
            return;
        }
        disconnect(manager, &DBManager::Finished, this, nullptr);
    }
    bookStopped(name, nullptr);
}

// A null manager means there was nothing to wait for, so the end is reported directly.
void ServedBooksPanel::bookStopped(const QString& name, DBManager* manager)
{
    if (manager) {
        // Compared by address only: the manager deletes itself.
        if (stoppingBooks.value(name) != manager)
            return;
        stoppingBooks.remove(name);
    }
    monitorLines[name].append(monitorRecord(Translator::T("Book stopped"), QString()));
    RefreshMonitor();
    emit DetailChanged();
    // The tab's index is -1 while it is removed, which is the case when the selected entry is no
    // network book.
    if (name == selectedBook && ui->tabWidget_BookProp->indexOf(ui->tabNetworking) >= 0)
        UpdateStartStop(true);
    // Emitted last, so a receiver that starts the book again finds it gone from stoppingBooks.
    emit BookStopped(name);
}

void ServedBooksPanel::threadStatusChanged()
{
    // Compared by address only: the sender may have been stopped and deleted.
    QObject* from = sender();
    DBManager* manager = nullptr;
    // Only running managers are searched, so a status change from one that is loading or stopping
    // has no effect.
    for (DBManager* running : qAsConst(runningBooks)) {
        if (running == from)
            manager = running;
    }
    if (!manager)
        return;
    // The name is fetched before StopBook, after which the manager may no longer be used. A
    // manager that stopped by itself takes the same path as a click on Stop, with the same monitor
    // line and signals.
    const QString name = manager->Name();
    if (manager->Status() == Enums::TS_Stopped)
        StopBook(name);
    if (name == selectedBook) {
        emit DetailChanged();
        RefreshMonitor();
    }
}

void ServedBooksPanel::addMonitorRecord(QString dbName, monitorRecord record)
{
    // Lines are kept for every book, selected or not; the first one creates the book's list.
    monitorLines[dbName].append(record);
    RefreshMonitor();
}

// Rebuilds the whole table from the selected book's lines; a book without any gets an empty table.
void ServedBooksPanel::RefreshMonitor()
{
    QTableWidget* table = ui->tbl_Monitor;
    const auto found = monitorLines.constFind(selectedBook);
    if (found == monitorLines.constEnd()) {
        table->clearContents();
        table->setRowCount(0);
        return;
    }
    const QList<monitorRecord> lines = found.value();
    const int n = lines.size();
    table->clearContents();
    ui->widget4height->adjustSize();
    table->verticalHeader()->setDefaultSectionSize(ui->widget4height->height());
    table->setRowCount(n);
    // Painting is off and the table hidden while it fills, so the rows are not drawn one by one.
    table->setUpdatesEnabled(false);
    table->hide();
    for (int k = 0; k < n; ++k) {
        const monitorRecord& line = lines.at(k);
        // Newest lines come first: with three lines, k = 0 goes to row 2 and k = 2 to row 0.
        const int row = n - 1 - k;
        table->setItem(row, 0, new QTableWidgetItem(dateTimeText(line.time)));
        table->setItem(row, 1, new QTableWidgetItem(line.detail));
        table->setItem(row, 2, new QTableWidgetItem(line.message));
    }
    table->setUpdatesEnabled(true);
    table->show();
}

void ServedBooksPanel::updateClients(QString dbName)
{
    QTableWidget* table = ui->tbl_Users;
    DBManager* manager = runningBooks.value(dbName);
    if (!manager) {
        ui->btn_MessageToAll->setEnabled(false);
        ui->btn_DisconnectAll->setEnabled(false);
        table->clearContents();
        table->setRowCount(0);
        table->resizeColumnsToContents();
        return;
    }
    if (dbName != selectedBook)
        return;
    // Read under the manager's lock.
    const QList<ServedClientRow> rows = manager->ClientRows();
    ui->btn_DisconnectAll->setEnabled(!rows.isEmpty());
    ui->btn_MessageToAll->setEnabled(!rows.isEmpty());
    ui->widget4height->adjustSize();
    table->verticalHeader()->setDefaultSectionSize(ui->widget4height->height());
    table->clearContents();
    table->setRowCount(rows.size());
    static const QIcon relayed(QStringLiteral(":/img/img/yes.png"));
    for (int r = 0; r < rows.size(); ++r) {
        const ServedClientRow& client = rows.at(r);
        // Each cell carries the client's key as user data, so the client can be found from
        // whichever cell of the row is picked.
        auto item = [&](int column, const QString& text, const QIcon& icon = QIcon()) {
            auto* cell = new QTableWidgetItem(icon, text);
            cell->setData(Qt::UserRole, client.key);
            table->setItem(r, column, cell);
            return cell;
        };
        item(0, QString(), client.relayed ? relayed : QIcon());
        item(1, client.device, osIcon(client.osKind));
        item(2, client.name);
        item(3, client.address);
        item(4, dateTimeText(client.connectTime));
        item(5, client.version)->setTextAlignment(Qt::AlignCenter);
    }
    table->resizeColumnsToContents();
    // Must follow the resize to contents, which would otherwise set this column's width; Setup's
    // lower minimum makes 23 possible.
    table->setColumnWidth(0, 23);
}

void ServedBooksPanel::FillDetail(const bookOwn& listed)
{
    DBManager* manager = runningBooks.value(selectedBook);
    // Only running managers are asked, so a book that is still loading is shown as disconnected.
    const bool connected = manager && manager->Status() == Enums::TS_Connected;
    const bool stopping = stoppingBooks.contains(selectedBook);
    ui->btn_Edit->setEnabled(!connected && !stopping);
    ui->btn_Edit2->setEnabled(!connected && !stopping);
    ui->lineHost->setText(stopping ? Translator::T("stopping")
            : connected            ? Translator::T("connected")
                                   : Translator::T("disconnected"));
    ui->lineHost->setCursorPosition(0);
    // The properties of the last start, else those of the book's ini file.
    const bookOwn props = startedProps.value(selectedBook, listed);
    ui->lineAutostart->setText(props.autoStart ? Translator::T("yes") : Translator::T("no"));
    ui->lineIdleTime->setText(QString::number(props.inactivityMinutes));
    ui->lineChangeReact->setText(Str2::ChangeReaction(Enums::ChangeReaction(props.changeReaction)));
    ui->lineFileStorage->setText(Str2::FileStorage(Enums::FileStorage(props.fileStorage)));
    ui->lineYaLogin->setText(props.cloudLogin);
    ui->lineYaCatalog->setText(props.cloudFolder);
}

// The Networking tab, with the served-book rows, is shown while a network
// book is selected.
void ServedBooksPanel::ShowNetworkingTab(bool network)
{
    // removeTab takes the page out without deleting it, so the same widget can be added again
    // later.
    const int networking = ui->tabWidget_BookProp->indexOf(ui->tabNetworking);
    if (network && networking < 0)
        ui->tabWidget_BookProp->addTab(ui->tabNetworking, Translator::T("Networking"));
    else if (!network && networking >= 0)
        ui->tabWidget_BookProp->removeTab(networking);
}

void ServedBooksPanel::UpdateStartStop(bool network)
{
    if (!network) {
        ui->btn_Start->setEnabled(false);
        ui->btn_Stop->setEnabled(false);
        return;
    }
    // A book has at most one manager: Start waits until it has stopped. A
    // served book can always be stopped, docked or not, loaded or loading.
    const bool stopping = stoppingBooks.contains(selectedBook);
    const bool served = runningBooks.contains(selectedBook) || loadingBooks.contains(selectedBook);
    // Loading or running gives Start off and Stop on, stopping gives both off, and an unserved
    // book gives Start on and Stop off.
    ui->btn_Start->setEnabled(!served && !stopping);
    ui->btn_Stop->setEnabled(served);
}
