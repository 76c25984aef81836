#pragma once

#include <QHash>
#include <QMultiMap>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

#include "core/text/TextFunc.h"
#include "fieldeditors/fields/FieldMakers.h"

class BookPageHost;
class QLineEdit;
class QTextBrowser;
class QWidget;
class formBook;
class omEventField;
class omField;

// The read-only value view of each field type in the detail pane, with the
// display rules of the values. Views are built inside their rows; a Text
// view's viewport reports its double clicks to the pane's event filter.
class FieldViews : public QObject, private ValueViewMaker
{
    Q_OBJECT
public:
    // `pane` measures the views (its fonts and sheets) and filters the Text
    // views' double clicks; `lineSample` gives the height of a line.
    FieldViews(formBook* book, BookPageHost* host, const QString& bookName, QWidget* pane,
        const QWidget* lineSample);

    // The view of `f` in `row`, null for a type without one; `recId` names
    // the folder of a Text view's pictures.
    QWidget* Create(omField* f, int seq, QWidget* row, int recId);
    // The width of a DateTime view, measured again in the pane.
    void MeasureDateTimeWidth();
    // Keeps `line` (the title) at least as wide as its text,
    // up to a DateTime view's width: a row too narrow for both puts it under
    // its caption, and the pane keeps that width as it does a date's.
    void KeepTextWidth(QLineEdit* line) const;
    // Whether the row of a field type puts its value under the caption when
    // it cannot hold both: the views whose values must show whole.
    static bool WrapsUnderCaption(int type);
    // Whether the value of a field type, a line of text, goes under its
    // caption when the row cannot show it whole beside the caption; the pane
    // is not widened for it.
    static bool MovesUnderCaptionWhenCut(int type);
    // The room the line of text of `view` (a line edit, or a String view
    // around one) asks beside its caption: its text's width, up to a
    // DateTime view's width; measured once for its font.
    std::function<int()> LineRoom(QWidget* view) const;
    // The link targets found for the shown record are looked up again.
    void ForgetLinks() { linkTargets.clear(); }

    static QString DateTimeText(const QString& value, const QString& dateFormat);
    static QString ScheduleText(const omEventField* f, const TextFunc& words);
    static QString processHyperlinks(const QString& text);
    QMultiMap<QString, int> getLinks(const QString& linkText) const;

signals:
    void GotoRecord(int recId);

private:
    // The views by kind, made through the kind's row of FieldMakers.
    QWidget* stringView(omField* f, int seq, QWidget* row, int recId) override;
    QWidget* textView(omField* f, int seq, QWidget* row, int recId) override;
    QWidget* numberView(omField* f, int seq, QWidget* row, int recId) override;
    QWidget* dateTimeView(omField* f, int seq, QWidget* row, int recId) override;
    QWidget* linkView(omField* f, int seq, QWidget* row, int recId) override;
    QWidget* tagsView(omField* f, int seq, QWidget* row, int recId) override;
    QWidget* eventView(omField* f, int seq, QWidget* row, int recId) override;
    QWidget* createEventView(omEventField* f, int seq, QWidget* row);
    void processTextImages(QTextBrowser* browser, int recId);

    formBook* book;
    BookPageHost* host;
    QString bookName;
    QWidget* pane;
    const QWidget* lineSample;
    int dateTimeWidth = 0;
    QSize iconSize;
    TextFunc textFunc;
    // The records each link text of the shown record names.
    QHash<QString, QMultiMap<QString, int>> linkTargets;
};
