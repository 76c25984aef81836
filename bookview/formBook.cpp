/*
 * Shows a book's name and turns calls into requests, where GotoRecord only stores a record id and
 * UpdateDetail later asks for the stored one, so GotoRecord has to come first.
 */
#include "bookview/formBook.h"

#include "core/AppHost.h"
#include "core/Settings.h"

#include <QLabel>
#include <QVBoxLayout>

formBook::formBook(AppHost* window, const QString& name_, bool protectedBook_, int recId,
                   bool openEditor_)
    : QWidget(window->HostWindow()), mainWindow(window), name(name_), protectedBook(protectedBook_),
      selectRecId(recId), openEditor(openEditor_)
{
    setObjectName(QStringLiteral("formBook"));
    auto* layout = new QVBoxLayout(this);
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("labelBookName"));
    // Without this the label would guess the format, and a name holding markup such as <b> would
    // be rendered instead of shown literally.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(name);
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel);
}

void formBook::HandleAnswer(Enums::RCode /*code*/, const QByteArray& /*data*/)
{
    mainWindow->HideProgress();
}

void formBook::Load()
{
    // The setting is read at each call, so a change takes effect with the next Load.
    emit RequestData(Enums::RC_LoadTree, mainWindow->GlobalSettings().showDeleted
                                             ? QByteArrayLiteral("true")
                                             : QByteArrayLiteral("false"));
}

void formBook::GotoRecord(int recId)
{
    currentRecId = recId;
}

void formBook::UpdateDetail()
{
    // Until GotoRecord stores an id it is -1 and nothing is sent; 0 counts as a record.
    if (currentRecId >= 0)
        emit RequestData(Enums::RC_LoadDetail, QByteArray::number(currentRecId));
}

void formBook::UpdateButtons() {}

void formBook::Close() {}

void formBook::updateRecordTemplates() {}
