#pragma once

#include <QDialog>
#include <QString>

// Dialog base that restores its size from the group "Geometry" of an ini file
// when built and stores it there, under its object name, whenever it finishes.
class sizeSavingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit sizeSavingDialog(QWidget* parent = nullptr);

    // Remembers the ini path and restores the stored size. With adjust, a
    // dialog without a stored size fits itself to its size hint at the next
    // turn of the event loop; else with useDefault it takes 30 % by 60 % of
    // the available screen.
    void readSize(const QString& iniPath, bool adjust = false, bool useDefault = false);

public slots:
    void writeSize();

private:
    QString iniPath;
};
