/*
 * Builds a panel filled to its edges by one text browser and loads an HTML page from the program's
 * resources once, at construction.
 */
#include "shell/sdiPromo.h"

#include "shell/MainWindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

sdiPromo::sdiPromo(MainWindow* window)
    : QWidget(window), mainWindow(window)
{
    setObjectName(QStringLiteral("sdiPromo"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("vl_Main"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    htmlDetail = new QTextBrowser(this);
    htmlDetail->setObjectName(QStringLiteral("htmlDetail"));
    htmlDetail->setFrameShape(QFrame::NoFrame);
    // Web links open in the desktop's browser instead of replacing the page here.
    htmlDetail->setOpenExternalLinks(true);
    htmlDetail->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(htmlDetail);

    QFile page(QStringLiteral(":/promo/promo/ru.html"));
    // If the resource cannot be opened, the panel stays empty.
    if (page.open(QIODevice::ReadOnly))
        htmlDetail->setHtml(QString::fromUtf8(page.readAll()));
}
