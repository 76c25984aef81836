#include "fieldeditors/fields/ctrlLink.h"

#include "ui_ctrlLink.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPixmap>
#include <QStandardItemModel>

namespace {
// The link picture beside the box, scaled once.
const QPixmap& linkPicture()
{
    static const QPixmap picture = QPixmap(QStringLiteral(":/field/img/field/field_link.png"))
                                       .scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}
} // namespace

ctrlLink::ctrlLink(QWidget* parent, QString text, QMultiMap<QString, int> links)
    : QWidget(parent)
    , ui(new Ui::ctrlLink)
    , linkText(std::move(text))
{
    ui->setupUi(this);
    ui->labelIcon->setPixmap(linkPicture());
    // The wheel scrolls the view the box sits in; the choice needs a click
    // or the keys of the focused box.
    ui->boxLinks->setFocusPolicy(Qt::StrongFocus);
    ui->boxLinks->installEventFilter(this);
    if (links.isEmpty())
        return;
    // The targets go into the box's model at once, not one by one.
    QList<QStandardItem*> items;
    items.reserve(links.size());
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        auto* item = new QStandardItem(it.key());
        item->setData(it.value(), Qt::UserRole);
        items.append(item);
    }
    static_cast<QStandardItemModel*>(ui->boxLinks->model())->invisibleRootItem()->appendRows(items);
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
    if (watched == ui->boxLinks && event->type() == QEvent::FontChange
        && !ui->boxLinks->testAttribute(Qt::WA_WState_Polished)
        && !ui->boxLinks->findChild<QAbstractItemView*>()) {
        // The font its style sheet gives the box as it is first polished:
        // the box would build its drop-down list (a window with its view)
        // to pass the font on. The list is built when it is first opened,
        // and the sheet gives it that font then; the box itself is laid out
        // and painted anew as for any font.
        ui->boxLinks->updateGeometry();
        ui->boxLinks->update();
        return true;
    }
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
