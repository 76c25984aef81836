#pragma once

#include <QObject>

class QTabWidget;

// Keeps a tab widget at least as wide as its tab bar needs to show every
// title whole, in the bar's own font, and as its shown page needs: the
// pages out of sight ask for no width, so that a splitter or layout gives
// the other panes' room from what is left and never squeezes this one below
// what it shows. In a splitter too narrow for all its panes with their
// titles whole, the titles are cut instead. Measured again when its titles,
// font, style, page, the page's contents or the splitter change.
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
