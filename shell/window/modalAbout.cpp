#include "shell/window/modalAbout.h"

#include "core/app/usefulFunctions.h"
#include "core/files/UrlOpener.h"
#include "core/text/BuiltinTexts.h"
#include "core/text/TextFunc.h"
#include "core/text/Translator.h"
#include "shell/window/Const.h"
#include "shell/window/MainWindow.h"
#include "ui_modalAbout.h"
#include "widgets/style/WidgetStyler.h"

#include <QDate>

namespace {
QString builtin(BuiltinTexts::Text which)
{
    usefulFunctions* uf = usefulFunctions::s_pInstance;
    // Without the instance there is no cipher, and the caller gets an empty text.
    if (!uf)
        return QString();
    return BuiltinTexts(MainWindow::GetGlobalIniPath(), uf->cipher).text(which);
}
} // namespace

modalAbout::modalAbout(MainWindow* window)
    : QDialog(window)
    , ui(new Ui::modalAbout)
    , mainWindow(window)
{
    ui->setupUi(this);
    // The dialog deletes itself on closing, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    translateUi();

    usefulFunctions* uf = usefulFunctions::s_pInstance;
    const QString format = uf ? uf->dateFormat : QStringLiteral("dd.MM.yyyy");
    // The date is written in the same format that is passed along with it; with the fallback this
    // gives 28.03.2018.
    const QString date = TextFunc().DateAsText(QString(), BuildDate().toString(format), format);
    ui->labelKestVersion->setText(
        QStringLiteral("%1 %2 %3").arg(Const::AppName(), Translator::T(QStringLiteral("from")), date));
    ui->labelAttention->setText(Translator::T(ui->labelAttention->text()));
    // Escaped because it goes into rich text, both as the link's target and as its visible words.
    const QString site = getSite().toHtmlEscaped();
    ui->labelSiteKest->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(site));
    connect(ui->labelSiteKest, &QLabel::linkActivated, this,
        [](const QString& link) { UrlOpener::Open(QUrl(link, QUrl::TolerantMode)); });
    // Its words in the interface language; a line of the ini file keeps its own.
    ui->labelCopyright->setText(Translator::T(builtin(BuiltinTexts::Copyright)));

    WidgetStyler::ForHost(window).ApplyStylesheet(ui->vl_Main);
    // The per-widget sheet sets the font; the version line stays bold.
    ui->labelKestVersion->setStyleSheet(
        ui->labelKestVersion->styleSheet() + QStringLiteral(" QLabel { font-weight: bold; }"));
    adjustSize();
    connect(ui->ctrl_Close, &QPushButton::clicked, this, &QDialog::accept);
}

modalAbout::~modalAbout()
{
    delete ui;
}

QDate modalAbout::BuildDate()
{
    return QDate(2018, 3, 28);
}

void modalAbout::translateUi()
{
    // The form's own texts serve as keys, so this runs once, straight after setupUi.
    setWindowTitle(Translator::T(windowTitle()));
    ui->ctrl_Close->setText(Translator::T(ui->ctrl_Close->text()));
}

QString modalAbout::getSite() const
{
    return builtin(BuiltinTexts::SiteUrl);
}
