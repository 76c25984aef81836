#include "management/served/ServedBooksPanel.h"

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "management/books/ControlHost.h"
#include "management/served/ServedBooks.h"
#include "network/server/DBManager.h"
#include "ui_sdiBooks.h"

#include <QHostInfo>

namespace {

QString dateTimeText(const QDateTime& time)
{
    const usefulFunctions* uf = usefulFunctions::s_pInstance;
    return time.toString(uf ? uf->dateTimeFormat : QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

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

ServedBooksPanel::ServedBooksPanel(
    ControlHost* host, ServedBooks& books, const QString& selected, QObject* parent)
    : QObject(parent)
    , mainWindow(host)
    , served(books)
    , selectedBook(selected)
{
    connect(&served, &ServedBooks::MonitorChanged, this, &ServedBooksPanel::RefreshMonitor);
    connect(&served, &ServedBooks::ClientsChanged, this, &ServedBooksPanel::updateClients);
    connect(&served, &ServedBooks::Loaded, this, &ServedBooksPanel::bookLoaded);
    connect(&served, &ServedBooks::Stopping, this, &ServedBooksPanel::DetailChanged);
    connect(&served, &ServedBooks::Stopped, this, &ServedBooksPanel::bookStopped);
    connect(&served, &ServedBooks::StatusChanged, this, &ServedBooksPanel::statusChanged);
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

void ServedBooksPanel::CheckNetwork(bool booksToStart)
{
    if (!booksToStart)
        return;
    if (QHostInfo::fromName(QHostInfo::localHostName()).addresses().isEmpty())
        mainWindow->msgBox(Translator::T("Cannot retrieve network configuration data.") + QLatin1Char('\n')
                + Translator::T("Probably computer name contains inconsistent symbols."),
            Enums::MT_Error, qobject_cast<QWidget*>(parent()));
}

void ServedBooksPanel::StartClicked()
{
    if (selectedBook.isEmpty() || served.isStopping(selectedBook))
        return;
    ui->btn_Start->setEnabled(false);
    ui->btn_Stop->setEnabled(true);
    served.StartBook(selectedBook);
}

void ServedBooksPanel::bookLoaded(const QString& name, bool ok)
{
    if (name != selectedBook)
        return;
    UpdateStartStop(true);
    if (ok)
        emit DetailChanged();
}

void ServedBooksPanel::StopClicked()
{
    ui->btn_Stop->setEnabled(false);
    served.StopBook(selectedBook);
    UpdateStartStop(true);
}

void ServedBooksPanel::bookStopped(const QString& name)
{
    emit DetailChanged();
    if (name == selectedBook && ui->tabWidget_BookProp->indexOf(ui->tabNetworking) >= 0)
        UpdateStartStop(true);
}

void ServedBooksPanel::statusChanged(const QString& name)
{
    if (name == selectedBook) {
        emit DetailChanged();
        RefreshMonitor();
    }
}

void ServedBooksPanel::RefreshMonitor()
{
    QTableWidget* table = ui->tbl_Monitor;
    const QList<monitorRecord> lines = served.monitorLines(selectedBook);
    if (lines.isEmpty()) {
        table->clearContents();
        table->setRowCount(0);
        return;
    }
    const int n = lines.size();
    table->clearContents();
    ui->widget4height->adjustSize();
    table->verticalHeader()->setDefaultSectionSize(ui->widget4height->height());
    table->setRowCount(n);
    table->setUpdatesEnabled(false);
    table->hide();
    for (int k = 0; k < n; ++k) {
        const monitorRecord& line = lines.at(k);
        const int row = n - 1 - k;
        table->setItem(row, 0, new QTableWidgetItem(dateTimeText(line.time)));
        table->setItem(row, 1, new QTableWidgetItem(line.detail));
        table->setItem(row, 2, new QTableWidgetItem(line.message));
    }
    table->setUpdatesEnabled(true);
    table->show();
}

void ServedBooksPanel::updateClients(const QString& dbName)
{
    QTableWidget* table = ui->tbl_Users;
    DBManager* manager = served.manager(dbName);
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
    table->setColumnWidth(0, 23);
}

void ServedBooksPanel::FillDetail(const bookOwn& listed)
{
    DBManager* manager = served.manager(selectedBook);
    const bool connected = manager && manager->Status() == Enums::TS_Connected;
    const bool stopping = served.isStopping(selectedBook);
    ui->btn_Edit->setEnabled(!connected && !stopping);
    ui->btn_Edit2->setEnabled(!connected && !stopping);
    ui->lineHost->setText(stopping ? Translator::T("stopping")
            : connected            ? Translator::T("connected")
                                   : Translator::T("disconnected"));
    ui->lineHost->setCursorPosition(0);
    // The properties of the last start, else those of the book's ini file.
    const bookOwn props = served.startedProperties(selectedBook, listed);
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
    const bool stopping = served.isStopping(selectedBook);
    const bool started = served.isStarted(selectedBook);
    ui->btn_Start->setEnabled(!started && !stopping);
    ui->btn_Stop->setEnabled(started);
}
