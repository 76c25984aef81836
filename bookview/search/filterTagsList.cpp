/*
 * Runs an opening of the tag picker as a small round trip. Open shows the dialog, covers it with a
 * progress panel and emits the request; TagsListReady takes the cover away and fills the list,
 * ticking the tags found in checkedTags; selectClicked reads the ticks back from the list and
 * emits them. The size is locked while the cover is up, so showProgress and hideProgress belong
 * together.
 */
#include "bookview/search/filterTagsList.h"

#include "core/app/AppHost.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "storage/book/Logger.h"
#include "ui_filterTagsList.h"
#include "widgets/dialogs/panelProgress.h"
#include "widgets/style/WidgetStyler.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <cmath>

namespace {
// Presses left of this in the list's viewport hit the check box, which the
// list toggles itself.
const int CheckBoxWidth = 18;
} // namespace

filterTagsList::filterTagsList(QWidget* parent, AppHost* window)
    : sizeSavingDialog(parent)
    , ui(new Ui::filterTagsList)
    , mainWindow(window)
{
    ui->setupUi(this);
    progress = new panelProgress(this);
    progress->hide();

    setWindowTitle(Translator::T(QStringLiteral("Tags")));
    ui->tab_List->setTabText(0, Translator::T(QStringLiteral("Tags")));
    ui->ctrl_Select->setText(Translator::T(QStringLiteral("Select")));
    ui->ctrl_Cancel->setText(Translator::T(QStringLiteral("Cancel")));

    connect(ui->ctrl_Select, &QPushButton::clicked, this, &filterTagsList::selectClicked);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &filterTagsList::reject);
    // Mouse presses in an item view go to its viewport, so a filter on the list itself would not
    // see them.
    ui->listWidget->viewport()->installEventFilter(this);

    WidgetStyler::ForHost(mainWindow).ApplyStylesheet(ui->vl_Main);
}

filterTagsList::~filterTagsList()
{
    delete ui;
}

void filterTagsList::Open()
{
    // Modal from the first show: exec() on a dialog already shown without
    // modality would leave the page usable behind it.
    setModal(true);
    show();
    showProgress();
    // Sent last: a receiver may answer within the emit, and hideProgress must then find the cover
    // already up.
    emit RequestData(Enums::RC_GetTagsList, QByteArray::number(int(Enums::RC_GetTagsList)));
}

void filterTagsList::showProgress()
{
    const QSize now = size();
    setMinimumSize(now);
    setMaximumSize(now);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    progress->SetLabelText(QString());
    progress->resize(now);
    progress->move(0, 0);
    progress->setVisible(true);
    progress->Appear();
    QCoreApplication::sendPostedEvents();
    // Gives the cover a chance to paint before the request goes out; user input stays queued
    // meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void filterTagsList::hideProgress()
{
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    progress->Fade();
}

void filterTagsList::TagsListReady(const QString& answer)
{
    // Comes first so that an error answer also unlocks the dialog.
    hideProgress();
    const QJsonObject obj = QJsonDocument::fromJson(answer.toUtf8()).object();
    if (obj.contains(QStringLiteral("error"))) {
        Logger::ProgramLog(mainWindow->CurrentBook(), obj.value(QStringLiteral("error")).toString());
        return;
    }
    QStringList tags;
    for (const QString& part :
        obj.value(QStringLiteral("data")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        tags << part.trimmed();
    if (usefulFunctions* uf = usefulFunctions::s_pInstance)
        uf->SortCaseInsensitive(tags);

    ui->listWidget->clear();
    for (const QString& tag : qAsConst(tags)) {
        auto* item = new QListWidgetItem(tag, ui->listWidget);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The match is exact, case included. A tag in checkedTags that the answer lacks gets no
        // row, so selectClicked cannot hand it back.
        item->setCheckState(checkedTags.contains(tag) ? Qt::Checked : Qt::Unchecked);
    }
}

bool filterTagsList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->listWidget->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPointF pos = static_cast<QMouseEvent*>(event)->localPos();
        // x is rounded to whole pixels: 17.4 is left to the check box, 17.5 becomes 18 and toggles
        // here. The press goes on to the list either way.
        if (std::lround(pos.x()) >= CheckBoxWidth)
            if (QListWidgetItem* item = ui->listWidget->itemAt(pos.toPoint()))
                toggleState(item);
    }
    return sizeSavingDialog::eventFilter(watched, event);
}

void filterTagsList::toggleState(QListWidgetItem* item)
{
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void filterTagsList::selectClicked()
{
    QStringList ticked;
    for (int i = 0; i < ui->listWidget->count(); ++i)
        if (ui->listWidget->item(i)->checkState() == Qt::Checked)
            ticked << ui->listWidget->item(i)->text();
    // Emitted before accept, so the panel has the tags by the time exec returns. No ticks give an
    // empty list, which empties the tags field.
    emit Select(ticked);
    accept();
}
