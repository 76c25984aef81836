#pragma once

#include <QObject>

class QTabWidget;

// Keeps a tab widget at least as wide as its tab bar needs to show every
// title whole, in the bar's own font: measured again when its titles, font
// or style change. A splitter or layout then gives its other pages' room
// from what is left.
class TabsWidth : public QObject
{
public:
    static TabsWidth* Keep(QTabWidget* tabs);
    void refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TabsWidth(QTabWidget* tabs);
    QTabWidget* tabs;
};
