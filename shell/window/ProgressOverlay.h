#pragma once

class QString;
class QWidget;
class panelProgress;

// The progress panel over the whole window. While it shows, the window
// keeps its size, so the panel keeps covering it; it is drawn only once
// the work has lasted longer than ProgressTimings::glance.
class ProgressOverlay
{
public:
    explicit ProgressOverlay(QWidget* window);

    // Makes the (hidden) panel; until then the overlay never shows.
    void createPanel();
    panelProgress* panel() const { return progressPanel; }

    void show(bool white, bool styleFlag, bool showCancel);
    void setTitle(const QString& text);
    void hide();
    // Lets the panel repaint while the caller keeps the event loop busy.
    void update();
    bool isVisible() const;

private:
    QWidget* window;
    panelProgress* progressPanel = nullptr;
};
