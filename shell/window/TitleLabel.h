#pragma once

#include <QLabel>

#include <functional>

// The open book's name in the toolbar: plain text, elided to the room the
// toolbar gives it (it asks for none of its own, so a long name neither
// pushes buttons out of the bar nor widens the window), with the full name
// as tool tip while it is cut.
// No Q_OBJECT: the style walk picks a label's sheet by its class name.
class TitleLabel : public QLabel
{
public:
    explicit TitleLabel(QWidget* parent);

    // Hide QLabel's own: the full text is kept, the label shows it elided.
    void setText(const QString& text);
    void clear() { setText(QString()); }
    QString fullText() const { return full; }
    // Called after the text changed.
    void OnTextChange(std::function<void()> react) { changed = std::move(react); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showElided();

    QString full;
    std::function<void()> changed;
};
