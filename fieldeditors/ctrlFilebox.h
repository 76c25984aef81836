#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "core/Enums.h"

class AppHost;

// The file box of the book page: what is attached to the record shown. This
// form keeps the record it is told about and counts the files of the last
// listing; the listing and the file actions come with the box's own work.
class ctrlFilebox : public QWidget
{
    Q_OBJECT
public:
    ctrlFilebox(QWidget* parent, AppHost* window, const QString& bookName, bool protectedBook);

    void DisplayRecId(int recId);
    void DisplayRecordFiles(int recId);
    void Clear();
    void Close();
    void HandleAnswer(Enums::RCode code, const QString& answer);
    int GetFilesCount() const { return filesCount; }

    int shownRecId() const { return recId; }
    bool inDatabase() const { return protectedBook; }

signals:
    void RequestData(Enums::RCode code, QByteArray data);

private:
    AppHost* mainWindow;
    QString bookName;
    bool protectedBook;
    int recId = -1;
    int filesCount = 0;
};
