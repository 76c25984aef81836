#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "core/Enums.h"

class AppHost;
class QLabel;

// The page of one open book. It sends every request of the book view through
// RequestData and receives the answers in HandleAnswer.
class formBook : public QWidget
{
    Q_OBJECT
public:
    formBook(AppHost* window, const QString& name, bool protectedBook, int recId,
             bool openEditor);

    void HandleAnswer(Enums::RCode code, const QByteArray& data);
    void Load();
    void GotoRecord(int recId);
    void UpdateDetail();
    void UpdateButtons();
    void Close();
    void updateRecordTemplates();

    int currentRecordId() const { return currentRecId; }
    QString bookName() const { return name; }

signals:
    void RequestData(Enums::RCode code, QByteArray data);

private:
    AppHost* mainWindow;
    QString name;
    bool protectedBook;
    int selectRecId;
    bool openEditor;
    int currentRecId = -1;
    QLabel* titleLabel;
};
