#pragma once
#include <QDialogButtonBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

// Answers the modal boxes a test provokes: every time a modal widget becomes
// active, the handler sees it (and may record its texts) and then the box is
// closed with the chosen standard button, or rejected when none is given.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(
        QDialogButtonBox::StandardButton answer = QDialogButtonBox::NoButton, QObject* parent = nullptr);
    ~ModalAnswerer() override;

    void setAnswer(QDialogButtonBox::StandardButton answer) { m_answer = answer; }
    void setHandler(std::function<void(QWidget*)> handler) { m_handler = std::move(handler); }
    // A box for which `ready` is false is left alone until a later poll
    // (a dialog still loading its contents).
    void setReady(std::function<bool(QWidget*)> ready) { m_ready = std::move(ready); }

    int count() const { return m_texts.size(); }
    // Main text of each box seen, in order (QMessageBox::text, or the window title).
    QStringList texts() const { return m_texts; }
    QStringList titles() const { return m_titles; }

private:
    void poll();

    QDialogButtonBox::StandardButton m_answer;
    std::function<void(QWidget*)> m_handler;
    std::function<bool(QWidget*)> m_ready;
    QTimer m_timer;
    QWidget* m_last = nullptr;
    QStringList m_texts;
    QStringList m_titles;
};
