#include "fieldeditors/ctrlLink.h"

#include "ui_ctrlLink.h"

#include <QEvent>

ctrlLink::ctrlLink(QWidget* parent, QString text, QMultiMap<QString, int> links)
    : QWidget(parent)
    , ui(new Ui::ctrlLink)
    , linkText(std::move(text))
{
    ui->setupUi(this);
    // The wheel scrolls the view the box sits in; the choice needs a click
    // or the keys of the focused box.
    ui->boxLinks->setFocusPolicy(Qt::StrongFocus);
    ui->boxLinks->installEventFilter(this);
    if (links.isEmpty())
        return;
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        ui->boxLinks->addItem(it.key(), it.value());
    insertPlaceholder();
    connect(ui->boxLinks, qOverload<int>(&QComboBox::activated), this, [this] { boxLinksActivated(); });
    ui->boxLinks->setContextMenuPolicy(Qt::NoContextMenu);
}

ctrlLink::~ctrlLink()
{
    delete ui;
}

// The closed box shows the link text. One placeholder at most: the focus
// changes and choices would otherwise stack them up.
void ctrlLink::insertPlaceholder()
{
    QComboBox* box = ui->boxLinks;
    if (box->count() == 0 || box->itemData(0, Qt::UserRole).isValid())
        box->insertItem(0, linkText);
    box->setCurrentIndex(0);
}

bool ctrlLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->boxLinks) {
        if (event->type() == QEvent::Wheel && !ui->boxLinks->hasFocus()) {
            event->ignore();
            return true;
        }
        if (ui->boxLinks->count() == 0)
            return QWidget::eventFilter(watched, event);
        if (event->type() == QEvent::FocusOut) {
            // Opening the list: it shows the targets alone.
            if (!ui->boxLinks->itemData(0, Qt::UserRole).isValid())
                ui->boxLinks->removeItem(0);
        } else if (event->type() == QEvent::FocusIn) {
            insertPlaceholder();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The placeholder names no record: choosing it changes nothing.
void ctrlLink::boxLinksActivated()
{
    const QVariant data = ui->boxLinks->currentData(Qt::UserRole);
    insertPlaceholder();
    if (!data.isValid())
        return;
    emit GotoRecord(data.toInt());
}
