#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/Enums.h"

class AppHost;

// The search panel of the book page. This form keeps what the page hands it
// (the field types in use, the last search and tag answers); the search
// controls and the result list come with the panel's own work.
class ctrlFilter : public QWidget
{
    Q_OBJECT
public:
    ctrlFilter(QWidget* parent, AppHost* window);

    void CreateFilter(const QStringList& fieldTypes);
    void HandleFilterResponse(const QString& answer);
    void TagsListReady(const QString& answer);
    int GetCurrentRecId() const { return currentRecId; }
    void UpdateKeyValue(const QString& text);
    void UpdateButtons(Qt::ToolButtonStyle style, QSize iconSize);

    QStringList fieldTypes;
    QString lastAnswer;
    QString lastTags;

signals:
    void RequestData(Enums::RCode code, QByteArray data);
    void SelectedFilterResultChanged(int id);
    void FilterResultDoubleClicked(int id);

private:
    AppHost* mainWindow;
    int currentRecId = -1;
};
