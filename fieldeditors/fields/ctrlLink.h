#pragma once

#include <QMultiMap>
#include <QString>
#include <QWidget>

namespace Ui {
class ctrlLink;
}

// Read-only view of a Link value: a combo box of the records whose title
// contains the link text. Choosing one emits GotoRecord with its id.
class ctrlLink : public QWidget
{
    Q_OBJECT
public:
    ctrlLink(QWidget* parent, QString linkText, QMultiMap<QString, int> links);
    ~ctrlLink() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void GotoRecord(int recId);

public slots:
    void boxLinksActivated();

private:
    void insertPlaceholder();

    Ui::ctrlLink* ui;
    QString linkText;
};
