#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/app/AppHost.h"

class QWidget;

// The window's modal message boxes and questions. A null parent means the
// window, except for msgMulti, whose box then has no parent.
class MessageBoxes : public AppMessages
{
public:
    // `errorTitle` gives the title of an error message without one.
    MessageBoxes(QWidget* window, std::function<QString()> errorTitle);

    void msgBox(const QString& text, Enums::MessageType type, QWidget* parent = nullptr) override;
    void msgBox(const QString& title, const QString& text, Enums::MessageType type,
        QWidget* parent = nullptr) override;
    int Question(const QString& title, const QString& text, bool defaultYes) override;
    int Question(const QString& title, const QString& text, const QString& yesText, const QString& noText,
        bool defaultYes, QWidget* parent = nullptr) override;
    // A choice among the labelled buttons: the index of the label clicked,
    // -1 when the box was closed otherwise.
    int msgMulti(const QString& title, const QString& text, QMessageBox::Icon icon, const QStringList& labels,
        QWidget* parent);

private:
    QWidget* window;
    std::function<QString()> errorTitle;
};
