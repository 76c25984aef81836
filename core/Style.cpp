/*
 * Supplies the look of the interface in two ways: functions that hand back style text as strings,
 * and a proxy style that sits in Qt's own drawing path. The functions keep no state and touch no
 * widget, so applying a string is up to the caller. A string already applied does not follow a
 * later change of theme or validity; the caller has to ask again and set the new one.
 */
#include "core/Style.h"

#include <QPainter>
#include <QStyleOption>

QString Style::GlobalStyle(int theme)
{
    return QString();
}

QString Style::LineEdit(int theme, const QString& color)
{
    return QString();
}

// The caller decides whether the input is invalid; nothing is checked here.
QString Style::TextEdit(int theme, bool invalid)
{
    return QString();
}

QString Style::ComboBox(int theme, bool invalid)
{
    return QString();
}

QString Style::SpinBox(int theme, bool invalid)
{
    return QString();
}

QString Style::ListWidget(int theme, bool invalid)
{
    return QString();
}

QString Style::DateEdit(int theme)
{
    return QString();
}

QString Style::TimeEdit(int theme)
{
    return QString();
}

QString Style::Label(int theme)
{
    return QString();
}

QString Style::LabelBtnUp(int theme)
{
    return QString();
}

QString Style::TextBrowser(int theme)
{
    return QString();
}

QString Style::TabWidget(int theme)
{
    return QString();
}

QString Style::TreeWidget(int theme)
{
    return QString();
}

QString Style::TableWidget(int theme)
{
    return QString();
}

QString Style::PushButton(int theme, const QString& objectName)
{
    return QString();
}

QString Style::ToolButton(int theme, const QString& objectName)
{
    return QString();
}

// Takes no theme, unlike PushButton, so the choice of variant rests with the caller.
QString Style::pushButton_Blue(const QString& objectName)
{
    return QString();
}

QString Style::pushButton_Standard(const QString& objectName)
{
    return QString();
}

QString Style::toolButton_Blue(const QString& objectName)
{
    return QString();
}

QString Style::toolButton_Standard(const QString& objectName)
{
    return QString();
}

QString Style::WidgetModal(int theme)
{
    return QString();
}

QString Style::FrameBtnUp(int theme)
{
    return QString();
}

QString Style::HorLine(int theme)
{
    return QString();
}

QString Style::ScrollArea()
{
    return QString();
}

QString Style::ScrollWidgetContents(int theme)
{
    return QString();
}

QString Style::Splitter(int theme)
{
    return QString();
}

QString Style::SemiTransparentWidget(int theme)
{
    return QString();
}

// Qt calls this for each primitive element drawn through the style, and the arguments go on
// unchanged to the underlying style. An element that needs its own drawing has to be handled
// before that call and return, or the base drawing covers it.
void KestStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
