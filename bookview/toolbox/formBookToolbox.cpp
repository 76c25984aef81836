// The record, import and field toolboxes of the book page: the drags they
// start and the record templates they show.
#include "bookview/detail/smartFrame.h"
#include "bookview/page/BookPageHost.h"
#include "bookview/page/Confirm.h"
#include "bookview/page/DragSeam.h"
#include "bookview/page/formBook.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "ui_formBook.h"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace {
// One cell in the item-model format of the toolkit: row 0, column 0, the
// display role holding the text.
QByteArray itemModelData(const QString& text)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // QDataStream writes no type tags for integers, so widths and order count: row, column, the
    // number of role and value pairs, then the one pair.
    stream << qint32(0) << qint32(0) << quint32(1) << qint32(Qt::DisplayRole) << QVariant(text);
    return bytes;
}

// A line of a template's tool tip: the type name, after the header.
QString tipLine(int type, const QString& header)
{
    const QString name = Str2::FieldType(Enums::FieldType(type));
    // The header is free text and the lines are later joined with HTML breaks, so it is escaped to
    // show as typed.
    return header.isEmpty() ? name : header.toHtmlEscaped() + QLatin1Char(' ') + name;
}
} // namespace

// Builds the payload that a drag from one of the three toolboxes carries. The caller owns the
// result; eventFilter hands it to the QDrag, which then owns it.
QMimeData* formBook::ToolboxMimeData(ToolboxKind kind, int row, const QString& text)
{
    auto* mime = new QMimeData;
    switch (kind) {
    case RecordToolbox:
        mime->setData(DragSeam::ItemModelFormat, itemModelData(Translator::T(QStringLiteral("New record"))));
        // Row 0 is the plain record and templates start at row 1, so the number sent is a template
        // index: row 0 gives -1, row 3 gives 2.
        mime->setData(DragSeam::RecordToolboxFormat, QByteArray::number(row - 1));
        break;
    case ImportItem:
        mime->setData(DragSeam::ItemModelFormat, itemModelData(Translator::T(QStringLiteral("Import"))));
        mime->setData(DragSeam::ImportFormat, QByteArray::number(row - 1));
        break;
    case FieldToolbox:
        mime->setData(DragSeam::FieldToolboxFormat, text.toUtf8());
        break;
    }
    return mime;
}

void formBook::updateRecordTemplates()
{
    QTableWidget* table = ui->tbl_RecordToolbox;
    table->clearContents();
    // The old items are gone by now. Row 0 takes the plain record and template i goes to row i +
    // 1, the offset that ToolboxMimeData and deleteTemplateClicked undo.
    table->setRowCount(1);
    auto* plain = new QTableWidgetItem(mainWindow->PlainRecordIcon(), QString());
    plain->setToolTip(Str2::FieldType(Enums::FT_String));
    table->setItem(0, 0, plain);
    const QStringList& tips = mainWindow->RecordTemplateTips();
    const QList<QIcon>& icons = mainWindow->RecordTemplateIcons();
    const int count = mainWindow->RecordTemplates().size();
    table->setRowCount(count + 1);
    for (int i = 0; i < count; ++i) {
        auto* item = new QTableWidgetItem(icons.value(i), QString());
        item->setToolTip(tips.value(i));
        table->setItem(i + 1, 0, item);
    }
}

// ------------------------------------------------------------ templates

void formBook::saveAsTemplate()
{
    QJsonArray data;
    QStringList lines;
    QList<int> types;
    const FieldMap& fields = detailPane->recordFields;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const omField* f = it.value();
        // The field under key 0 is saved as a string whatever its own type says; its header and
        // colour are still kept.
        const int type = it.key() == 0 ? int(Enums::FT_String) : f->type;
        data.append(QJsonObject {{QStringLiteral("type"), type}, {QStringLiteral("header"), f->header},
            {QStringLiteral("color"), f->color}});
        lines << tipLine(type, f->header);
        types << type;
    }
    const QString text = QString::fromUtf8(
        QJsonDocument(QJsonObject {{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact));
    mainWindow->RecordTemplates().append(text);
    usefulFunctions* uf = usefulFunctions::s_pInstance;
    // A null icon is appended when there is no usefulFunctions instance, so that the icons stay in
    // step with the templates by index.
    mainWindow->RecordTemplateIcons().append(uf ? QIcon(uf->MakeTemplateIcon(types)) : QIcon());
    mainWindow->RecordTemplateTips().append(lines.join(QStringLiteral("<br/>")));
    QString error;
    // A failed write is reported but not rolled back: the template stays in the lists in memory
    // and in the table.
    if (!Settings::WriteTemplates(Settings::IniPath(), mainWindow->RecordTemplates(), &error))
        mainWindow->msgBox(error, Enums::MT_Error, this);
    updateRecordTemplates();
}

void formBook::toolboxContextMenu(QPoint pos)
{
    QTableWidget* table = ui->tbl_RecordToolbox;
    if (!table->currentItem() || table->currentRow() <= 0)
        return;
    toolboxMenu->exec(table->mapToGlobal(pos));
}

void formBook::deleteTemplateClicked()
{
    if (!ConfirmYesNo(this, Translator::T(QStringLiteral("Delete record template?"))))
        return;
    const int row = ui->tbl_RecordToolbox->currentRow();
    QStringList& templates = mainWindow->RecordTemplates();
    // With 3 templates the valid rows are 1 to 3, and row 3 removes index 2. Any other row removes
    // nothing, though the list is still written and the table rebuilt.
    if (row > 0 && row <= templates.size()) {
        templates.removeAt(row - 1);
        QStringList& tips = mainWindow->RecordTemplateTips();
        if (row - 1 < tips.size())
            tips.removeAt(row - 1);
        QList<QIcon>& icons = mainWindow->RecordTemplateIcons();
        if (row - 1 < icons.size())
            icons.removeAt(row - 1);
    }
    QString error;
    if (!Settings::WriteTemplates(Settings::IniPath(), templates, &error))
        mainWindow->msgBox(error, Enums::MT_Error, this);
    updateRecordTemplates();
}

// ------------------------------------------------------------ drags

bool formBook::eventFilter(QObject* watched, QEvent* event)
{
    // A table's mouse events reach its viewport, so that is what is compared here. A left press is
    // noted, and a later move far enough from it starts the drag.
    QTableWidget* table = nullptr;
    ToolboxKind kind = RecordToolbox;
    if (watched == ui->tbl_RecordToolbox->viewport()) {
        table = ui->tbl_RecordToolbox;
    } else if (watched == ui->tbl_RecordImport->viewport()) {
        table = ui->tbl_RecordImport;
        kind = ImportItem;
    } else if (watched == ui->tbl_FieldToolbox->viewport()) {
        table = ui->tbl_FieldToolbox;
        kind = FieldToolbox;
    }
    if (!table)
        return QWidget::eventFilter(watched, event);

    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton)
            pressPositions.insert(watched, press->pos());
        // The press goes on to the table so that it can set the current item, which the drag below
        // reads.
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);

    auto* move = static_cast<QMouseEvent*>(event);
    // True swallows the move, so the table's own handling of it, such as extending a selection,
    // does not run.
    if (!(move->buttons() & Qt::LeftButton))
        return true;
    // A press at (10,10) and a move to (14,13) give 4 + 3 = 7, too short for a start distance of
    // 10.
    if ((move->pos() - pressPositions.value(watched)).manhattanLength() < QApplication::startDragDistance())
        return true;
    QTableWidgetItem* item = table->currentItem();
    if (!item)
        return true;
    auto* drag = new QDrag(this);
    drag->setPixmap(item->icon().pixmap(QSize(40, 40), QIcon::Normal, QIcon::Off));
    drag->setMimeData(ToolboxMimeData(kind, table->currentRow(), item->text()));
    DragSeam::Exec(drag, Qt::CopyAction);
    // The field toolbox swallows the move that started the drag; the other two leave it to the
    // base class, whose filter lets the table handle it.
    if (kind == FieldToolbox)
        return true;
    return QWidget::eventFilter(watched, event);
}
