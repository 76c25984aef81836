/*
 * Keeps the colour that is typed into a line or picked from a pop-up grid, and paints the line in
 * it. Typing runs colorChanged, which stores only text that reads as a colour. A pick arrives in
 * SetColorOrClear, which writes the colour into the line and so goes through colorChanged as well.
 */
#include "fieldeditors/fields/ctrlColor.h"

#include "core/style/Style.h"
#include "fieldeditors/fields/ctrlColorPicker.h"
#include "ui_ctrlColor.h"
#include "widgets/style/SharedIcons.h"
#include "widgets/style/WidgetStyler.h"

#include <QGuiApplication>
#include <QRegExpValidator>
#include <QScreen>

ctrlColor::ctrlColor(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ctrlColor)
{
    ui->setupUi(this);
    SharedIcons::Apply(this);
    ui->lineColor->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("^#{0,1}[A-Fa-f0-9]{0,6}$")), ui->lineColor));
    connect(ui->lineColor, &QLineEdit::textChanged, this, &ctrlColor::colorChanged);
    connect(ui->obj_Color, &QPushButton::clicked, this, &ctrlColor::openColorPicker);
}

ctrlColor::~ctrlColor()
{
    delete ui;
}

void ctrlColor::colorChanged(const QString& text)
{
    if (text.isEmpty()) {
        ui->lineColor->setStyleSheet(Style::LineEdit(WidgetStyler::ForWidget(this).Theme(), QString()));
        color.clear();
        return;
    }
    // An unfinished entry leaves the last readable colour in place. Typing "#123456" stores
    // "#112233" at "#123", keeps it through "#1234" and "#12345", and stores "#123456" at the end.
    QColor c;
    c.setNamedColor(text);
    if (!c.isValid())
        return;
    applyColor();
    color = c.name();
}

void ctrlColor::applyColor()
{
    QColor c;
    c.setNamedColor(ui->lineColor->text());
    ui->lineColor->setStyleSheet(Style::LineEdit(WidgetStyler::ForWidget(this).Theme(), c.name()));
}

void ctrlColor::SetColorOrClear(QColor c)
{
    if (c.isValid()) {
        ui->lineColor->setText(c.name());
        applyColor();
        color = c.name();
    } else {
        ui->lineColor->clear();
        ui->lineColor->setStyleSheet(Style::LineEdit(WidgetStyler::ForWidget(this).Theme(), QString()));
        color.clear();
    }
}

void ctrlColor::openColorPicker()
{
    const QRect g = ui->obj_Color->geometry();
    auto* picker = new ctrlColorPicker(this);
    connect(picker, &ctrlColorPicker::SetColor, this, &ctrlColor::SetColorOrClear);
    QPoint pos = mapToGlobal(QPoint(g.right() - picker->width(), g.bottom()));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the huge rectangle keeps the picker below the button.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    // A picker that would end too low moves above this widget: at y 1000, with heights 146 and 30
    // and 1080 available, it goes to 824.
    if (pos.y() + picker->height() > available.height())
        pos.ry() -= picker->height() + height();
    picker->move(pos);
    picker->show();
}
