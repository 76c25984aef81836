#pragma once

#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QString>

#include "bookview/detail/FieldDropZones.h"
#include "bookview/detail/FieldViews.h"
#include "core/book/Enums.h"
#include "core/text/TextFunc.h"
#include "core/time/SettablePeriods.h"
#include "fieldeditors/fields/omField.h"

class BookPageHost;
class DiscardedWidgets;
class FieldRowMenu;
class RowsInSight;
class QElapsedTimer;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpacerItem;
class QTimer;
class QVBoxLayout;
class dropIndicator;
class formBook;
class omEventField;

// The periods of the detail pane, in milliseconds. The defaults are the
// program's; a slowed run (a profiler's) lengthens them with Scoped.
struct DetailPaneTimings : SettablePeriods<DetailPaneTimings>
{
    // The time a turn of the event loop spends on rows once the visible
    // ones are shown (at least one row a turn).
    int rowChunk = 15;
};

// The record detail pane: a key row with the record's title, then one row
// per field in ascending field sequence, each a caption and a read-only view
// of the value typed by the field type. Every detail answer rebuilds it.
// Field types dropped from the page's field toolbox become add-field
// requests; the rows' menu and double clicks open properties and editors.
//
// In a scroll area the answer builds the rows that fill the visible part at
// once and the others in chunks of a few milliseconds from the event loop, after the first
// paint; `finishRows` builds what is left at once. The field objects of
// every row are in `recordFields` from the start.
class smartFrame : public QFrame
{
    Q_OBJECT
public:
    smartFrame(formBook* book, BookPageHost* window, const QString& bookName);
    ~smartFrame() override;

    void SetRecData(
        int recId, const QString& keyValue, const QString& header, const QString& color, bool display);
    void CreateDetail(const QString& answer);
    void ClearDetail(bool addStretch);
    bool UpdateKeyValue(const QString& text);
    bool UpdateKeyFieldProp(const QHash<QString, QString>& props);
    void HandleAddFieldAnswer(const QString& answer);
    // Every answer whose row names the detail: the record's fields build the
    // pane (then DetailBuilt); a field added or deleted emits FieldsChanged.
    void HandleAnswer(Enums::RCode code, const QString& answer);

    // Builds every row still waiting for its chunk.
    void finishRows();
    int pendingRows() const { return pendingSeqs.size(); }

    // Display rules of the value views.
    static QString DateTimeText(const QString& value, const QString& dateFormat)
    {
        return FieldViews::DateTimeText(value, dateFormat);
    }
    static QString ScheduleText(const omEventField* f, const TextFunc& words)
    {
        return FieldViews::ScheduleText(f, words);
    }
    static QString processHyperlinks(const QString& text) { return FieldViews::processHyperlinks(text); }
    QMultiMap<QString, int> getLinks(const QString& linkText) const { return views->getLinks(linkText); }

    // The last detail answer and the number of answers shown.
    QString lastDetail() const { return detailText; }
    int detailCount() const { return detailsBuilt; }

    QString bookName;
    QMap<int, omField*> recordFields;
    int recId = -1;
    QString keyHeader;
    QString keyValue;
    QString keyColor;

signals:
    void NewField(int recId, Enums::FieldType type, int prevSeq, QString fieldTypesStr, QString value);
    void DeleteField(int recId, Enums::FieldType type, int seq);
    void OpenFieldProp(int recId, int seq, omField* f);
    void GotoRecord(int recId);
    void FieldDblClicked(int seq, int selStart, int selEnd);
    void DetailBuilt();
    void FieldsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void fieldContextMenu(QPoint pos);
    void openFieldProperties();
    void deleteFieldClicked();
    void fieldDoubleClickedTimeout();
    void buildRowChunk();

private:
    void buildDetail(const QString& answer, int top);
    void createKeyFieldCtrl();
    void displayRecData();
    void keepKeyWidth();
    QFrame* createFrameCtrl(omField* f, int seq);
    void buildRows(int count, const QElapsedTimer* spent = nullptr);
    void reserveWaitingRows();
    void fitWaitingRoom();
    int rowsEnd() const;
    int rowsHeight() const;
    int rowHeight(const QWidget* row) const;
    int rowsToFill(int top) const;
    QScrollArea* scrollArea() const;
    void noteRowHeights();
    void updateLabelWidthes();
    void applyPaneSheet();
    void updateDropZones();
    void closeIndicators();
    bool layoutEndsWithStretch() const;

    formBook* book;
    BookPageHost* mainWindow;
    QVBoxLayout* mainLayout = nullptr;
    QList<dropIndicator*> dropIndicators;
    dropIndicator* keyDropIndicator = nullptr;
    dropIndicator* hoveredDrop = nullptr;
    FieldRowMenu* rowMenu = nullptr;
    RowsInSight* inSight = nullptr;
    int clickedType = -1;
    int clickedSeq = -1;
    bool ctrlPressed = false;
    QList<Enums::FieldType> fieldTypes;
    QList<QWidget*> rowAnchors;
    FieldDropZones dropZones;
    QFrame* keyFrame = nullptr;
    QLabel* keyLabel = nullptr;
    QLineEdit* keyEdit = nullptr;
    QHash<int, QWidget*> fieldControls;
    QHash<int, QLabel*> fieldLabels;
    int labelWidth = 0;
    int paneTheme = -1;
    FieldViews* views = nullptr;

    QString detailText;
    int detailsBuilt = 0;

    // Rows not built yet, by field sequence in row order, and the record
    // they belong to (the page may already name the next one).
    QList<int> pendingSeqs;
    int rowsRecId = -1;
    QTimer* rowTimer = nullptr;
    // Below the rows while some wait: the room they are expected to take.
    QSpacerItem* waitingRoom = nullptr;
    int reservedHeight = 0;
    // The least height seen of a row of each field type: what a row will
    // take at least, to know how many fill the visible part.
    QHash<int, int> leastRowHeights;
    // Rows thrown away, deleted once the rows after them are painted.
    DiscardedWidgets* discarded = nullptr;
};
