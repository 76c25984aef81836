#pragma once

#include <QString>

// Style sheets of the two colour themes, one function per kind of widget.
// A theme of 1 selects Blue, every other value Standard.
class Style
{
public:
    Style() = delete;

    static QString GlobalStyle(int theme);
    static QString LineEdit(int theme, const QString& color);
    static QString TextEdit(int theme, bool invalid);
    static QString ComboBox(int theme, bool invalid);
    static QString SpinBox(int theme, bool invalid);
    static QString ListWidget(int theme, bool invalid);
    static QString DateEdit(int theme);
    static QString TimeEdit(int theme);
    static QString Label(int theme);
    static QString LabelBtnUp(int theme);
    static QString TextBrowser(int theme);
    static QString TabWidget(int theme);
    static QString TreeWidget(int theme);
    static QString TableWidget(int theme);
    static QString PushButton(int theme, const QString& objectName);
    static QString ToolButton(int theme, const QString& objectName);
    static QString pushButton_Blue(const QString& objectName);
    static QString pushButton_Standard(const QString& objectName);
    static QString toolButton_Blue(const QString& objectName);
    static QString toolButton_Standard(const QString& objectName);
    // The left column's container: a transparent background, and its book
    // buttons ("tool_") drawn as ToolButton(theme, "tool_") draws one button.
    // One sheet for the column spares each button a sheet of its own.
    static QString BookColumn(int theme);
    static QString WidgetModal(int theme);
    static QString FrameBtnUp(int theme);
    static QString HorLine(int theme);
    static QString ScrollArea();
    static QString ScrollWidgetContents(int theme);
    static QString Splitter(int theme);
    static QString SemiTransparentWidget(int theme);
};
