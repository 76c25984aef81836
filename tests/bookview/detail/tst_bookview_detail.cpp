// The record detail pane and its value views, on fixture records of every
// field type loaded through the real request engine: the views of each type
// and their names, dates and schedules, rich text and the files it names.
#include "tests/bookview/DetailPaneTest.h"
#include "widgets/layout/InputWidth.h"

#include <QAccessible>

using TestFiles::pngClaiming;

// Shows fixture records in the book page's detail pane and checks the widgets, names, sizes and
// texts that come out. Before each test and each data row init makes a fixture; show(id) then puts
// a record in the pane, and paneChild finds a view by an object name made of the field's type
// number and its sequence, as in QLineEdit__4__4. Tests that need another language or window size
// drop the fixture and make their own, and others write rows into the book's database before
// showing the record. The tables for date, schedule and hyperlink texts call smartFrame's static
// functions with no record shown. The rich text tests plant files, links to devices or a local
// server and check how the pane treats them.
class TestBookviewDetail : public DetailPaneTest
{
    Q_OBJECT

private slots:
    // Runs once, ahead of the first test, so what a test changes in these services lasts into the
    // tests after it; scheduleText therefore puts the language back itself.
    void initTestCase() { startServices(); }
    // Qt Test calls this before each data row too, so the language rows of one test do not share a
    // page.
    void init() { makeFixture(); }
    // Also runs after a test that stopped at a failed check, so nothing is left for the next one.
    // A test that has already dropped its fixture loses nothing by the second reset.
    void cleanup()
    {
        // The page goes before the look: a change of look polishes every widget of the
        // application, and the page's widgets would be among them.
        fx.reset();
        look.reset();
    }

    // ------------------------------------------------------- every type

    void recordOfEveryFieldType()
    {
        // Record 10 holds one field of each type under test, with sequences 1 to 7. Sequence and
        // type part company at the end: the Event has sequence 7 and type 8, hence names such as
        // QFrame__8__7.
        show(10);
        // One group per field, closed by "||:". It starts with the type number, and the digit
        // after each "||," marks the part: 0 sequence, 1 caption, 2 value, 3 colour. So
        // "3||,03||,1Price||,212.50||,3" is a Number with sequence 3 and the value 12.50, not
        // 212.50. The Event adds parts marked by letters, among them b0930 for its time and a15
        // for its day.
        QCOMPARE(pane()->lastDetail(),
            QStringLiteral("1||,01||,1Site||,2www.example.org||,3#ffeeaa||:"
                           "2||,02||,1Notes||,2See www.example.org/a?b=1&c=2 (soon)\nline <b>two</b>||,3||:"
                           "3||,03||,1Price||,212.50||,3||:"
                           "4||,04||,1When||,220240305 0930||,3||:"
                           "5||,05||,1See||,2alp||,3||:"
                           "6||,06||,1Tags||,2red, blue||,3||:"
                           "8||,07||,1Meet||,2bring cake||,3||,i1||,g1||,f0||,e0||,d2||,c1||,b0930||,a15"));
        // Key row, then a row and an indicator per field; no stretch after
        // the rows since the record has a Text field.
        QCOMPARE(layoutItems(pane()),
            (QStringList {"QFrame QFrame__1__0", "dropIndicator ", "QFrame QFrame__1__1", "dropIndicator ",
                "QFrame QFrame__2__2", "dropIndicator ", "QFrame QFrame__3__3", "dropIndicator ",
                "QFrame QFrame__4__4", "dropIndicator ", "QFrame QFrame__5__5", "dropIndicator ",
                "QFrame QFrame__6__6", "dropIndicator ", "QFrame QFrame__8__7", "dropIndicator "}));

        // The key row is named like a type 1 field of sequence 0. Site, the first real field, is
        // type 1 as well, so only the sequence keeps the two names apart.
        auto* keyFrame = paneChild<QFrame>("QFrame__1__0");
        QVERIFY(keyFrame->isVisible());
        QCOMPARE(keyFrame->styleSheet(), QStringLiteral("QFrame {background-color: #aabbcc; }"));
        QCOMPARE(keyFrame->layout()->contentsMargins(), QMargins(1, 1, 1, 1));
        QCOMPARE(paneChild<QLabel>("labelKey__1__0")->text(), QStringLiteral("Name"));
        auto* keyEdit = paneChild<QLineEdit>("editKey__1__0");
        QCOMPARE(keyEdit->text(), QStringLiteral("Every type"));
        QVERIFY(keyEdit->isReadOnly());
        QCOMPARE(keyEdit->contextMenuPolicy(), Qt::NoContextMenu);

        const QStringList captions {"Site", "Notes", "Price", "When", "See", "Tags", "Meet"};
        // Runs parallel to captions: entry k belongs to the field of sequence k + 1. For k = 6 the
        // label looked up is QLabel__8__7, with the text Meet.
        const QList<int> types {1, 2, 3, 4, 5, 6, 8};
        for (int k = 0; k < captions.size(); ++k) {
            auto* label = paneChild<QLabel>(QStringLiteral("QLabel__%1__%2").arg(types[k]).arg(k + 1));
            QVERIFY2(label, qPrintable(captions[k]));
            QCOMPARE(label->text(), captions[k]);
            // Every caption, the key's included, has the width of the longest.
            QCOMPARE(label->width(), paneChild<QLabel>("labelKey__1__0")->width());
        }
        // Captions that were never laid out could all be equally wide at 0 pixels and pass the
        // loop above, so the shared width has to be positive as well.
        QVERIFY(paneChild<QLabel>("labelKey__1__0")->width() > 0);
        QCOMPARE(paneChild<QFrame>("QFrame__1__1")->styleSheet(),
            QStringLiteral("QFrame {background-color: #ffeeaa; }"));
        // Price has an empty colour part, so its row carries no sheet at all, while Site's #ffeeaa
        // becomes the background of its row.
        QCOMPARE(paneChild<QFrame>("QFrame__3__3")->styleSheet(), QString());

        // A String value's view is a ctrlString that bears the QLineEdit name. The input itself is
        // its child lineString, and the go button is another child, so a lookup of a plain
        // QLineEdit by this name would find nothing.
        auto* site = paneChild<ctrlString>("QLineEdit__1__1");
        QCOMPARE(site->findChild<QLineEdit*>("lineString")->text(), QStringLiteral("www.example.org"));
        QVERIFY(site->findChild<QPushButton*>("obj_Goto")->isVisible());

        auto* notes = paneChild<QTextBrowser>("QTextBrowser__2__2");
        QCOMPARE(notes->viewport()->objectName(), QStringLiteral("QTextBrowserViewPort_2"));
        // The shown text ends with a blank that the stored value lacks. It is the blank
        // processHyperlinks leaves after the last word, as the rows of hyperlinks_data show.
        QCOMPARE(
            notes->toPlainText(), QStringLiteral("See www.example.org/a?b=1&c=2 (soon)\nline <b>two</b> "));
        QVERIFY(notes->toHtml().contains(QStringLiteral("href=\"http://www.example.org/a?b=1&amp;c=2\"")));

        auto* price = paneChild<QLineEdit>("QLineEdit__3__3");
        QCOMPARE(price->text(), QStringLiteral("12.50"));
        QVERIFY(price->alignment() & Qt::AlignRight);
        // numberShowsWholeAtEveryScale relies on this same limit: there a number has to fit within
        // it.
        QCOMPARE(price->maximumWidth(), 120);
        // The stored value 20240305 0930 is shown in the date format in use, so the expected text
        // is built with dateFormat() and not written out; the time is always given as hours and
        // minutes with a colon.
        QCOMPARE(paneChild<QLineEdit>("QLineEdit__4__4")->text(),
            QDate(2024, 3, 5).toString(dateFormat()) + QStringLiteral(" 09:30"));
        QCOMPARE(paneChild<QLineEdit>("QLineEdit__6__6")->text(), QStringLiteral("red, blue"));

        auto* links = paneChild<QFrame>("QFrame__5__5")->findChild<QComboBox*>("boxLinks");
        // The box begins with the value's own text, "alp", as its current item. The entry Alpha
        // comes after it at index 1 and carries the number 2 as its data, so a box with one entry
        // to offer counts two items.
        QCOMPARE(links->count(), 2);
        QCOMPARE(links->currentText(), QStringLiteral("alp"));
        QCOMPARE(links->itemText(1), QStringLiteral("Alpha"));
        QCOMPARE(links->itemData(1).toInt(), 2);

        QFrame* meet = paneChild<QFrame>("QFrame__8__7");
        QCOMPARE(meet->findChild<QLabel*>("labelSchedule")->text(), QStringLiteral("15 day in 09:30"));
        QCOMPARE(meet->findChild<QLabel*>("labelState")->text(), QStringLiteral("active"));
        // A pixmap does not tell which file it was made from, so the icon is recognised by the
        // path kept in the label's iconSource property.
        QCOMPARE(meet->findChild<QLabel*>("labelStateIcon")->property("iconSource").toString(),
            QStringLiteral(":/img/img/yes.png"));
        auto* comment = paneChild<QPlainTextEdit>("QPlainTextEdit__8__7");
        QCOMPARE(comment->toPlainText(), QStringLiteral("bring cake"));
        QVERIFY(comment->isReadOnly());

        // The field objects of the record, keyed by sequence, for the editor.
        const FieldMap fields = pane()->recordFields;
        // Sequence 0 is the key: its value is the record's title, and its header and colour are
        // those of the key row. The fields follow from 1 without a gap.
        QCOMPARE(fields.keys(), (QList<int> {0, 1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(fields.value(0)->value, QStringLiteral("Every type"));
        QCOMPARE(fields.value(0)->header, QStringLiteral("Name"));
        QCOMPARE(fields.value(0)->color, QStringLiteral("#aabbcc"));
        // The cast holds only because sequence 7 of this record is the Event. The type is compared
        // first, and a mismatch ends the test before the event's own members are read.
        auto* ev = static_cast<omEventField*>(fields.value(7));
        QCOMPARE(ev->type, int(Enums::FT_Event));
        // The field object has the time with its colon, while the detail string above carries the
        // same time as 0930.
        QCOMPARE(ev->time, QStringLiteral("09:30"));
        QCOMPARE(ev->repeat, 2);
    }

    // A screen reader names every control of the page in the interface
    // language: the tree, the detail pane's value inputs, the search panel's
    // inputs with their date kinds, the bookmarks, the Files tab, and the
    // record and field property dialogs.
    void everyControlOfThePageHasAName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ru") << QStringLiteral("ru");
    }
    void everyControlOfThePageHasAName()
    {
        QFETCH(QString, language);
        WholeText::WindowLook look(language);
        // The page init made was built before this row's language was set, so the fixture is made
        // again under the new look.
        fx.reset();
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"), detailRecordsSql());
        QVERIFY(fx->ok);
        fx->makePage();
        show(10);
        pane()->finishRows();
        QStringList found;
        // Collects what it finds and does not fail at once, so one run reports the unnamed
        // controls of every tab together. The whole page is walked each time; the argument only
        // tells which tab or date kind was open.
        const auto walk = [this, &found](const QString& where) {
            const QStringList unnamed = AccessibleNames::unnamed(fx->page);
            if (!unnamed.isEmpty())
                found << where + QStringLiteral(": ") + unnamed.join(QStringLiteral(", "));
        };
        for (const char* tabs : {"tabs_TreeFilter", "tabs_Detail"}) {
            auto* tabWidget = fx->child<QTabWidget>(QLatin1String(tabs));
            QVERIFY(tabWidget);
            for (int i = 0; i < tabWidget->count(); ++i) {
                // The tab is made current before the walk, so that its controls are looked at in
                // the state a reader would meet them in.
                tabWidget->setCurrentIndex(i);
                walk(tabWidget->widget(i)->objectName());
            }
            // Back to the first tab, so the other tab widget is walked with this one in a known
            // state.
            tabWidget->setCurrentIndex(0);
        }
        // The search panel is on the second tab of this widget; the visibility checks below make
        // sure of it before the date kinds are switched.
        fx->child<QTabWidget>(QStringLiteral("tabs_TreeFilter"))->setCurrentIndex(1);
        auto* dateKind = fx->child<QComboBox>(QStringLiteral("boxDateType"));
        QVERIFY(dateKind && dateKind->isVisible());
        QVERIFY(fx->child<QWidget>(QStringLiteral("obj_Tags"))->isVisible());
        for (int kind : {4, 5}) {
            // The kind is looked up by its data, so the order of the entries in the box does not
            // matter.
            dateKind->setCurrentIndex(dateKind->findData(kind));
            walk(dateKind->currentText());
        }
        // All walks are judged here: one unnamed control in any of them makes the joined text
        // non-empty, and the failure prints the place with it.
        QCOMPARE(found.join(QStringLiteral("\n")), QString());

        QStringList dialogs;
        ModalAnswerer answerer;
        // The dialogs are looked at from the handler, while each is open. An entry such as
        // "modalFieldProp: " with nothing after the colon means that the dialog had no unnamed
        // control.
        answerer.setHandler([&dialogs](QWidget* dialog) {
            dialogs << dialog->objectName() + QStringLiteral(": ")
                    + AccessibleNames::unnamed(dialog).join(QStringLiteral(", "));
        });
        fx->page->openRecordProperties();
        // The Number row and the Event row, which shows its reminder inputs.
        fx->page->openFieldProperties(10, 3, nullptr);
        fx->page->openFieldProperties(10, 7, nullptr);
        // Comparing the whole list also proves that the three calls opened these three dialogs, in
        // this order.
        QCOMPARE(dialogs, QStringList({"modalRecordProp: ", "modalFieldProp: ", "modalFieldProp: "}));
    }

    // The title input speaks by the key's caption, or as the title it is
    // where the key has none, in the interface language; a record shown
    // after another keeps no name of the one before.
    void keyInputHasAName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typeName");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Title");
        QTest::newRow("ru") << QStringLiteral("ru") << QString::fromUtf8("Заголовок");
    }
    void keyInputHasAName()
    {
        QFETCH(QString, language);
        QFETCH(QString, typeName);
        // Dropped before the look is set and made again after it, so the page is built in the
        // row's language and no old widget goes through the change.
        fx.reset();
        WholeText::WindowLook look(language);
        makeFixture();
        fx->page->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx->page));
        // Record 12 has no caption on its key and record 10 has Name. Showing 12 a second time,
        // after 10, would reveal a Name left over from the record before; the first showing alone
        // could not.
        const QList<QPair<int, QString>> shown {{12, typeName}, {10, QStringLiteral("Name")}, {12, typeName}};
        for (const auto& record : shown) {
            show(record.first);
            pane()->finishRows();
            auto* key = paneChild<QLineEdit>("editKey__1__0");
            // The input can only count as visible because the page was shown and waited for above.
            QVERIFY(key && key->isVisible());
            QCOMPARE(AccessibleNames::nameOf(key), record.second);
            QCOMPARE(AccessibleNames::unnamed(pane()).join(QStringLiteral(", ")), QString());
        }
        // The look is a local object and ends with this function, while the fixture is a member
        // that would live until cleanup. It is dropped here so that the page does not outlive the
        // look.
        fx.reset();
    }

    // A screen reader reads the Text value as a read-only text input with
    // its words and the line at its cursor, and a link reached by Tab as
    // its selection.
    void textValueIsSpoken()
    {
        shownForReading(QStringLiteral("en"));
        auto* text = paneChild<QTextBrowser>(QStringLiteral("QTextBrowser__2__2"));
        QVERIFY(text);
        // The interface is the one Qt hands to assistive software, so the checks read what a
        // screen reader would get and not the widget's own properties.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(text);
        QVERIFY(reader);
        QCOMPARE(reader->role(), QAccessible::EditableText);
        QVERIFY(reader->state().readOnly);
        QVERIFY(reader->state().focusable);
        // The name is the field's caption, and the text itself comes as the value, so a reader can
        // tell the two apart.
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("Notes"));
        // The value is plain text here: its tags show as typed.
        const QString words = QStringLiteral("See www.example.org/a?b=1&c=2 (soon)\nline <b>two</b> ");
        QCOMPARE(reader->text(QAccessible::Value), words);
        QAccessibleTextInterface* lines = reader->textInterface();
        QVERIFY(lines);
        QCOMPARE(lines->characterCount(), words.size());
        QCOMPARE(lines->text(0, lines->characterCount()), words);
        QCOMPARE(lines->cursorPosition(), 0);
        int start = -1;
        int end = -1;
        const QString atCursor
            = lines->textAtOffset(lines->cursorPosition(), QAccessible::LineBoundary, &start, &end);
        // Only the start of the line is compared: where it ends depends on how the pane's width
        // wraps the text.
        QVERIFY2(atCursor.startsWith(QLatin1String("See www.example.org")), qPrintable(atCursor));
        QCOMPARE(start, 0);
        // A link reached with the keyboard is the text's selection.
        text->setFocus();
        // Some platforms do not activate a test's window in time, so having the focus is enough by
        // itself.
        QVERIFY(QTest::qWaitForWindowActive(fx->page) || text->hasFocus());
        // QTextBrowser answers Tab by moving to its next link and selecting it, before the focus
        // leaves the widget. From the start of the text that is the one address in it.
        QTest::keyClick(text, Qt::Key_Tab);
        int from = -1;
        int to = -1;
        lines->selection(0, &from, &to);
        QCOMPARE(lines->text(from, to), QStringLiteral("www.example.org/a?b=1&c=2"));
    }

    // An Event's comment, which takes the focus for the row, tells the
    // schedule and state shown beside it, in the interface language.
    void eventScheduleAndStateAreSpoken_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("eventTold");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("15 day in 09:30, active");
        QTest::newRow("ru") << QStringLiteral("ru") << QString::fromUtf8("15 числа в 09:30, активно");
    }
    void eventScheduleAndStateAreSpoken()
    {
        QFETCH(QString, language);
        QFETCH(QString, eventTold);
        shownForReading(language);
        auto* comment = paneChild<QPlainTextEdit>(QStringLiteral("QPlainTextEdit__8__7"));
        QVERIFY(comment);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(comment);
        QVERIFY(reader);
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("Meet"));
        QCOMPARE(reader->text(QAccessible::Value), QStringLiteral("bring cake"));
        // Name and value are already taken by the caption and the comment, so the schedule and the
        // state go into the description, joined by a comma: "15 day in 09:30" and "active" give
        // the English text.
        QCOMPARE(reader->text(QAccessible::Description), eventTold);
    }

    // The window's style sheet may give its widgets a larger font: the
    // captions and the DateTime views are measured in it.
    void captionsAndDatesFitTheWindowFont()
    {
        // Set before the record is shown, so the rows are built and measured with the larger font
        // already in force.
        fx->host->window.setStyleSheet("QWidget { font-size: 26pt; }");
        show(10);
        // The pattern takes the captions of the fields and of the key and leaves out other labels
        // of the pane, such as labelSchedule. Each is measured with its own font metrics, which
        // include the window's sheet, with 2 pixels to spare.
        for (QLabel* label : pane()->findChildren<QLabel*>(QRegularExpression("^(QLabel|labelKey)__")))
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()) + 2,
                qPrintable(label->text()));
        auto* when = paneChild<QLineEdit>("QLineEdit__4__4");
        QVERIFY(when->width() >= when->fontMetrics().horizontalAdvance(when->text()) + 4);
    }

    // A caption with markup is measured as the plain text it shows as: the
    // captions are as wide as its tags too, and nothing it names is read.
    void captionWithMarkupIsMeasuredAsShown()
    {
        QTemporaryDir temp;
        // Files added to the watch serve as canaries: touched() lists those that were accessed, so
        // an empty list at the end means that the caption's image tag led to no read.
        FileAccessWatch watch(temp.filePath("canaries"));
        QVERIFY(watch.ok());
        const QString canary = watch.add("caption.png", TestFiles::png(4, 4));
        const QString caption
            = QStringLiteral("<b>w</b><img src=\"%1\"/><img src=\"/dev/zero\"/>").arg(canary);
        // The record shown with its plain caption is the machine's pace:
        // reading the device took many seconds, a busy machine a few times
        // the pace.
        QElapsedTimer clock;
        clock.start();
        show(10);
        const qint64 pace = clock.elapsed();
        // Another record comes in between, so that record 10 is shown anew with its changed
        // caption and not merely kept.
        show(11);
        // The caption stands between single quotes in the statement, so it may hold double quotes
        // but no single one.
        QVERIFY(SqliteCli::run(
            fx->dbPath(), QStringLiteral("UPDATE tString SET name = '%1' WHERE recId = 10;").arg(caption)));
        clock.restart();
        show(10);
        // The fixed 2000 ms covers a fast machine's jitter, and the multiple covers a slow one:
        // with a pace of 50 ms the limit is 2200 ms, with 1000 ms it is 6000 ms.
        QVERIFY2(clock.elapsed() < 2000 + 4 * pace,
            qPrintable(QStringLiteral("%1 ms, the plain caption %2 ms").arg(clock.elapsed()).arg(pace)));
        auto* label = paneChild<QLabel>("QLabel__1__1");
        QVERIFY(label);
        // The label keeps the caption with its tags, and the next check asks for room for that
        // whole text, not just for the "w" that rich text would show.
        QCOMPARE(label->text(), caption);
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(caption));
        QCOMPARE(watch.touched(), QStringList());
    }

    // In the page's room at the first window size (640x500), with the
    // window's font and long captions, every DateTime value, schedule and
    // state shows whole inside the pane, in either language: a row too
    // narrow for its caption and value puts the value under the caption.
    void datesShowWholeAtTheFirstSize_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ru") << QStringLiteral("ru");
    }
    void datesShowWholeAtTheFirstSize()
    {
        QFETCH(QString, language);
        // Made again in this language and look; gone before the look
        // changes (each change polishes every widget of the application).
        fx.reset();
        WholeText::WindowLook look(language);
        // Record 20 has dates of each shape: '28' is a day of every month, '16.12.2026' a single
        // day and '28.9' a day of every year. The hour '1936' stands alone in a DateTime field,
        // and the last event has no time and is in state 0.
        showAtTheFirstSize(
            QStringLiteral("INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) "
                           "VALUES (20, 0, 8, 1700000000020, 0, 'Meeting', '', '');"
                           "INSERT INTO tDateTime (recId, sequence, name, value, color) VALUES "
                           "(20, 1, 'When exactly', '20270305 0915', ''), (20, 2, 'Hour', '1936', '');"
                           "INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, eventTime, "
                           "repeat, state) VALUES (20, 3, 'Every month', 'bring the cake', '', '28', "
                           "'1936', 2, 1), (20, 4, 'Once', '', '', '16.12.2026', '1936', 0, 1), "
                           "(20, 5, 'Every year', '', '', '28.9', '', 3, 0);"),
            20);
        // A failed check inside a helper returns only from the helper, so the test has to ask
        // whether it failed before it looks for the rows of the record.
        QVERIFY(!QTest::currentTestFailed());
        QList<QWidget*> values;
        for (int seq : {1, 2})
            values << paneChild<QLineEdit>(QStringLiteral("QLineEdit__4__%1").arg(seq));
        for (int seq : {3, 4, 5}) {
            auto* row = paneChild<QFrame>(QStringLiteral("QFrame__8__%1").arg(seq));
            QVERIFY(row);
            // The schedule and the state are separate labels, and each has to be whole by itself.
            values << row->findChild<QLabel*>("labelSchedule") << row->findChild<QLabel*>("labelState");
        }
        for (QWidget* value : values) {
            // An empty answer means that the value shows whole; otherwise the text describes the
            // fault and becomes the failure message.
            const QString cut = WholeText::cut(value);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
        }
        // Dropped while the look still exists, since the look ends with this function.
        fx.reset();
    }

    // In a page narrower than its dates and events, the pane keeps the
    // width of the widest of them as they are styled, coloured rows (whose
    // views get sheets of their own) included: the view scrolls sideways
    // rather than cut one.
    void paneKeepsItsWidestStyledDate()
    {
        fx.reset();
        // One date and one event have a colour and the other two have none, so both kinds of row
        // take part in the pane's least width.
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"),
            detailRecordsSql()
                + QStringLiteral(
                    "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) "
                    "VALUES (20, 0, 8, 1700000000020, 0, 'Meeting', '', '');"
                    "INSERT INTO tDateTime (recId, sequence, name, value, color) VALUES "
                    "(20, 1, 'When', '20270305 0915', '#ffeeaa'), (20, 2, 'Hour', '1936', '');"
                    "INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, eventTime, "
                    "repeat, state) VALUES (20, 3, 'Every month', 'bring the cake', '#ddeeff', '28', "
                    "'1936', 2, 1), (20, 4, 'Every year', '', '', '28.9', '', 3, 0);"));
        QVERIFY(fx->ok);
        fx->makePage();
        // Made narrower than the values on purpose: the pane has to come out wider than its view
        // for the checks below to mean anything.
        fx->page->resize(200, 400);
        show(20);
        pane()->finishRows();
        // Layouts post their requests to be handled later. Delivering them now settles the sizes
        // before they are read, without running the rest of the event loop.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QWidget*> values {
            paneChild<QLineEdit>("QLineEdit__4__1"), paneChild<QLineEdit>("QLineEdit__4__2")};
        for (int seq : {3, 4}) {
            auto* row = paneChild<QFrame>(QStringLiteral("QFrame__8__%1").arg(seq));
            QVERIFY(row);
            // The widget that holds the schedule is measured, not the label alone.
            values << row->findChild<QLabel*>("labelSchedule")->parentWidget();
        }
        // A scroll area's widget is a child of the viewport, which is a child of the area, hence
        // two steps up.
        auto* scroll = qobject_cast<QScrollArea*>(pane()->parentWidget()->parentWidget());
        QVERIFY(scroll);
        QVERIFY(pane()->width() > scroll->viewport()->width());
        for (QWidget* value : values) {
            // Fonts and sheets reach a widget when it is polished; sizes read before that would be
            // those of the unstyled view.
            QVERIFY(value && value->testAttribute(Qt::WA_WState_Polished));
            // Whichever is larger counts, the width set on the widget or the one its contents ask
            // for, and 2 pixels are added. A value with a set width of 130 and a hint of 118 needs
            // 132.
            const int needs = qMax(value->minimumWidth(), value->minimumSizeHint().width()) + 2;
            // The layout's least width is checked as well as the pane's present width: the first
            // is what keeps the pane from shrinking, the second might be right by chance.
            QVERIFY2(pane()->layout()->minimumSize().width() >= needs,
                qPrintable(QStringLiteral("%1 needs %2, the pane keeps %3")
                               .arg(value->objectName())
                               .arg(needs)
                               .arg(pane()->layout()->minimumSize().width())));
            QVERIFY(pane()->width() >= needs);
        }
    }

    // A Number value shows whole in the page's room at the first window
    // size, at every scale: the row gives the input the width of its text in
    // the input's own font, within the input's 120 pixels.
    void numberShowsWholeAtEveryScale_data() { ScaledRun::addRows(); }
    void numberShowsWholeAtEveryScale()
    {
        // A true answer means that this row is not to be run any further here. The name passed is
        // this method's own, so renaming the method means changing the text too.
        if (ScaledRun::elsewhere("numberShowsWholeAtEveryScale"))
            return;
        WholeText::WindowLook look(QStringLiteral("en"));
        fx.reset();
        showAtTheFirstSize(
            QStringLiteral("INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) "
                           "VALUES (20, 0, 8, 1700000000020, 0, 'Sums', '', '');"
                           "INSERT INTO tNumber (recId, sequence, name, value, color) VALUES "
                           "(20, 1, 'Amount', '1250,5', '');"),
            20);
        QVERIFY(!QTest::currentTestFailed());
        auto* number = paneChild<QLineEdit>(QStringLiteral("QLineEdit__3__1"));
        QVERIFY(number);
        // The limit has to be in force still, since an input allowed to grow past it could show
        // the number whole without the row measuring anything.
        QCOMPARE(number->maximumWidth(), 120);
        const QString cut = WholeText::cut(number);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }

    // A String or Tags value, in a page as wide as the window of the first
    // size, at every scale, stays beside its caption where the row holds both,
    // and otherwise goes under it, where it shows whole if the row is wide
    // enough for it at all. A long web address neither widens the pane past
    // its view nor pushes its go button out of it.
    void linesOfTextShowWholeAtEveryScale_data() { ScaledRun::addRows(); }
    void linesOfTextShowWholeAtEveryScale()
    {
        // As in the Number test, the text has to stay equal to the name of this method.
        if (ScaledRun::elsewhere("linesOfTextShowWholeAtEveryScale"))
            return;
        WholeText::WindowLook look(QStringLiteral("en"));
        fx.reset();
        showAtTheFirstSize(
            QStringLiteral(
                "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) "
                "VALUES (20, 0, 8, 1700000000020, 0, 'Contacts', '', '');"
                "INSERT INTO tString (recId, sequence, name, value, color) VALUES "
                "(20, 1, 'Telephone', '555-0100', ''),"
                "(20, 2, 'Web', 'https://www.example.org/a/rather/long/path/to/a/page?with=query', ''),"
                "(20, 3, 'Room', 'ab', '#ffeeaa');"
                "INSERT INTO tTags (recId, sequence, name, value, color) VALUES "
                "(20, 4, 'Tags', 'red, blue', '');"),
            20);
        QVERIFY(!QTest::currentTestFailed());
        // The page gets the full window width here, and the pending layout requests are delivered
        // before any position is read.
        fx->page->resize(640, 400);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* area = qobject_cast<QScrollArea*>(pane()->parentWidget()->parentWidget());
        QVERIFY(area);
        QWidget* viewport = area->viewport();
        QStringList faults;
        // Pairs of type and sequence: Telephone, Room and Tags. The web address, sequence 2, is
        // left out, since it may be wider than any row; it is judged by the pane's width and its
        // go button further down.
        const QList<QPair<int, int>> rows {{1, 1}, {1, 3}, {6, 4}};
        for (const auto& [type, seq] : rows) {
            auto* row = paneChild<QFrame>(QStringLiteral("QFrame__%1__%2").arg(type).arg(seq));
            QVERIFY(row);
            auto* caption = row->findChild<QLabel*>(QStringLiteral("QLabel__%1__%2").arg(type).arg(seq));
            // A Tags value is a line edit named by type and sequence, while a String value's input
            // is the lineString inside its ctrlString.
            auto* line = type == Enums::FT_Tags
                ? row->findChild<QLineEdit*>(QStringLiteral("QLineEdit__6__%1").arg(seq))
                : row->findChild<QLineEdit*>(QStringLiteral("lineString"));
            QVERIFY(caption && line);
            // The least width at which the input shows its present text; it decides both where the
            // value belongs and whether it can be whole at all.
            const int needs = InputWidth::Least(line, {line->text()});
            const int room = row->contentsRect().width() - 2;
            // The input may sit inside another widget, so its position is mapped to the row before
            // it is compared with the caption's. Equal tops mean the same line.
            const bool beside = line->mapTo(row, QPoint(0, 0)).y() == caption->y();
            // A fault in either direction counts. In a row with room for 160, a caption of 90 and
            // a value of 60 make 150 and have to be side by side; a value of 80 makes 170 and has
            // to go under.
            if (beside != (caption->width() + needs <= room))
                faults << QStringLiteral("\"%1\" (needs %2 px) is %3 its %4 px caption in a row of %5 px")
                              .arg(line->text())
                              .arg(needs)
                              .arg(beside ? QStringLiteral("beside") : QStringLiteral("under"))
                              .arg(caption->width())
                              .arg(room);
            // A value wider than the row cannot be whole in either place, so only one that fits is
            // checked for being cut.
            if (needs <= room)
                faults << WholeText::cut(line);
        }
        // The view scrolls sideways for no line of text.
        if (pane()->width() > viewport->width() && area->horizontalScrollBar()->isVisible())
            faults << QStringLiteral("the pane is %1 px wide in a view of %2")
                          .arg(pane()->width())
                          .arg(viewport->width());
        auto* go = paneChild<QWidget>(QStringLiteral("QLineEdit__1__2"))->findChild<QPushButton*>("obj_Goto");
        // Taken in the view's coordinates, so a button that lies inside the pane but beyond the
        // visible part is found out.
        const QRect goRect(go->mapTo(viewport, QPoint(0, 0)), go->size());
        if (!viewport->rect().contains(goRect))
            faults << QStringLiteral("the go button is at %1..%2 in a view of %3 px")
                          .arg(goRect.left())
                          .arg(goRect.right())
                          .arg(viewport->width());
        // WholeText::cut adds an empty text for each value that is whole. These are removed so
        // that an empty list means no fault.
        faults.removeAll(QString());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void datesAndSchedules()
    {
        show(11);
        const QString f = dateFormat();
        QCOMPARE(paneChild<QLineEdit>("QLineEdit__4__1")->text(), QDate(2024, 12, 31).toString(f) + " 23:59");
        // A date without a time keeps the blank that would stand before the time; dateTimeText has
        // the same case as a row of its own.
        QCOMPARE(paneChild<QLineEdit>("QLineEdit__4__2")->text(), QDate(2024, 2, 29).toString(f) + " ");
        QCOMPARE(paneChild<QLineEdit>("QLineEdit__4__3")->text(), QStringLiteral("07:05"));
        QCOMPARE(paneChild<QLineEdit>("QLineEdit__4__4")->text(), QString());
        QCOMPARE(paneChild<QFrame>("QFrame__8__5")->findChild<QLabel*>("labelSchedule")->text(),
            QStringLiteral("07:00"));
        // The day and month are shown in words without a year or a time, and this event is the one
        // that is switched off, so it has the other state text and icon.
        QCOMPARE(paneChild<QFrame>("QFrame__8__6")->findChild<QLabel*>("labelSchedule")->text(),
            QStringLiteral("8 march"));
        QCOMPARE(paneChild<QFrame>("QFrame__8__6")->findChild<QLabel*>("labelState")->text(),
            QStringLiteral("off"));
        QCOMPARE(paneChild<QFrame>("QFrame__8__6")
                     ->findChild<QLabel*>("labelStateIcon")
                     ->property("iconSource")
                     .toString(),
            QStringLiteral(":/img/img/no.png"));
        QCOMPARE(paneChild<QFrame>("QFrame__8__7")->findChild<QLabel*>("labelSchedule")->text(),
            QStringLiteral("01.02.2025"));
        // No Text field: a stretch ends the pane.
        QCOMPARE(layoutItems(pane()).last(), QStringLiteral("stretch"));
    }

    void dateTimeText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("date and time") << "20240305 0930"
                                       << "05/03/2024 09:30";
        QTest::newRow("date alone ends with a blank") << "20240305"
                                                      << "05/03/2024 ";
        QTest::newRow("time alone") << "0930"
                                    << "09:30";
        QTest::newRow("neither") << "soon"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
        // The two parts are judged apart: 9999 is no time of day, so the date shows as if it stood
        // alone, with its closing blank.
        QTest::newRow("bad time after a date") << "20240305 9999"
                                               << "05/03/2024 ";
        // There is no month 13, so the date is dropped together with its blank, and the time
        // stands alone.
        QTest::newRow("bad date before a time") << "20241340 0930"
                                                << "09:30";
        // February has no 30th, so nothing is left to show. The result is empty, without the blank
        // that only a valid date brings.
        QTest::newRow("Feb 30") << "20240230"
                                << "";
    }
    void dateTimeText()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        // The format is passed in, so the expected texts do not depend on the settings of the
        // machine.
        QCOMPARE(smartFrame::DateTimeText(value, QStringLiteral("dd/MM/yyyy")), shown);
    }

    void scheduleText_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("shown");
        // The number of parts between the dots picks the form: no date is daily, "15" monthly,
        // "8.3" yearly and "01.02.2025" a single day.
        QTest::newRow("daily") << "en"
                               << ""
                               << "07:00"
                               << "07:00";
        QTest::newRow("monthly with time") << "en"
                                           << "15"
                                           << "09:30"
                                           << "15 day in 09:30";
        // The joining word comes only with a time, so nothing trails after the day here.
        QTest::newRow("monthly without time") << "en"
                                              << "15"
                                              << ""
                                              << "15 day";
        QTest::newRow("yearly") << "en"
                                << "8.3"
                                << ""
                                << "8 march";
        QTest::newRow("yearly in Russian") << "ru"
                                           << "8.3"
                                           << "10:00"
                                           << "8 марта в 10:00";
        QTest::newRow("once") << "en"
                              << "01.02.2025"
                              << ""
                              << "01.02.2025";
        // Four parts are no known form, and then the time is dropped too: the text is empty, not
        // "10:00".
        QTest::newRow("too many parts") << "en"
                                        << "1.2.3.4"
                                        << "10:00"
                                        << "";
    }
    void scheduleText()
    {
        QFETCH(QString, lang);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, shown);
        // The language belongs to the shared services, so it is set before the words are made from
        // it.
        services->translator().currentLanguage = lang;
        TextFunc words;
        // Only the date and the time are filled in. The repeat value stays the same for all rows,
        // so the differing texts come from the shape of the date.
        omEventField ev;
        ev.date = date;
        ev.time = time;
        const QString text = smartFrame::ScheduleText(&ev, words);
        // Put back before the comparison: a failed QCOMPARE returns at once and would leave the
        // tests that follow in this row's language.
        services->translator().currentLanguage = QStringLiteral("en");
        QCOMPARE(text, shown);
    }

    // ----------------------------------------------------- hyperlinks

    void hyperlinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("www address between words")
            << "go www.x.org/p now"
            << "go <a href=\"http://www.x.org/p\">www.x.org/p</a> now ";
        QTest::newRow("https kept") << "https://a.b/c"
                                    << "<a href=\"https://a.b/c\">https://a.b/c</a> ";
        // Text without an address is wrapped in a span, and its line break becomes a tag. The rows
        // in which links are made have no such span.
        QTest::newRow("two lines without address") << "one\ntwo"
                                                   << "<span>one<br/>two </span>";
        // The closing parenthesis is not part of the address and stays outside the link.
        QTest::newRow("ends before a parenthesis") << "(see http://a.b)"
                                                   << "(see <a href=\"http://a.b\">http://a.b</a>) ";
        QTest::newRow("two addresses") << "http://a.b and www.c.d"
                                       << "<a href=\"http://a.b\">http://a.b</a> and "
                                          "<a href=\"http://www.c.d\">www.c.d</a> ";
        QTest::newRow("plain text is escaped") << "a<b> & \"c\""
                                               << "<span>a&lt;b&gt; &amp; &quot;c&quot; </span>";
        // The quote is escaped in the target as well as in the words, so it cannot close the href
        // and begin an attribute of its own.
        QTest::newRow("an address cannot leave its attribute")
            << "http://a.b/\"onclick=x"
            << "<a href=\"http://a.b/&quot;onclick=x\">http://a.b/&quot;onclick=x</a> ";
        // A value that is markup and has a link already comes back unchanged, its outer blanks
        // included.
        QTest::newRow("markup with a link is the user's") << " <p><a href=\"http://q\">q</a></p> "
                                                          << " <p><a href=\"http://q\">q</a></p> ";
        QTest::newRow("markup without a link gets links, unescaped")
            << "<p>www.q.r</p>"
            << "<p><a href=\"http://www.q.r</p>\">www.q.r</p></a> ";
        // Escaped, the address runs to the blank and cannot break its attribute.
        QTest::newRow("a link inside text that is no markup as a whole is escaped")
            << "x <a href=\"http://q\">q</a>"
            << "x &lt;a href=&quot;<a "
               "href=\"http://q&quot;&gt;q&lt;/a&gt;\">http://q&quot;&gt;q&lt;/a&gt;</a> ";
    }
    void hyperlinks()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(smartFrame::processHyperlinks(text), html);
    }

    void textLinksOpenThroughTheDesktop()
    {
        // Stands in for the desktop before the link is followed, and records each address it is
        // asked to open.
        FakeUrlOpener opener;
        show(10);
        auto* notes = paneChild<QTextBrowser>("QTextBrowser__2__2");
        // Emitting the signal takes the place of a click, which would need the link's position on
        // the screen.
        emit notes->anchorClicked(QUrl(QStringLiteral("http://www.example.org/a?b=1&c=2")));
        QCOMPARE(opener.opened, QList<QUrl> {QUrl(QStringLiteral("http://www.example.org/a?b=1&c=2"))});
        // The text is still there: following a link leaves the browser on the record's value and
        // does not load the address into it.
        QCOMPARE(notes->toPlainText().left(3), QStringLiteral("See"));
    }

    // An image tag shows the record's attached file of that name.
    void textImagesShowAttachedFiles()
    {
        // Attached files lie in a folder named by the record's id, here 12. The picture and the
        // Text row are put in place before the record is shown.
        QVERIFY(QDir().mkpath(fx->books.bookFolder("Book") + "/_files/12"));
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(fx->books.bookFolder("Book") + "/_files/12/pic.png"));
        QVERIFY(SqliteCli::run(fx->dbPath(),
            "INSERT INTO tText (recId, sequence, name, value) VALUES "
            "(12, 1, 'T', '<p><img src=\"some/dir/pic.png\"/><img src=\"gone.png\"/></p>');"));
        show(12);
        auto* browser = paneChild<QTextBrowser>("QTextBrowser__2__1");
        // Only the last part of the path counts: "some/dir/pic.png" finds the attached pic.png,
        // although the record's folder has no such subfolder.
        const QVariant shown = browser->document()->resource(
            QTextDocument::ImageResource, QUrl(QStringLiteral("some/dir/pic.png")));
        QCOMPARE(shown.value<QImage>().size(), QSize(8, 6));
        QCOMPARE(browser->document()
                     ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("gone.png")))
                     .value<QImage>(),
            ClosedTextDocument::missingPicture());
    }

    // A Text value of another's book names local files (absolute, relative,
    // as file addresses, as a style sheet), a data address and a remote one:
    // the pane opens none of them and fetches nothing, while the record's
    // own attached picture and the value's bold, list, table and link show.
    void textValueLoadsNothingItNames()
    {
        QTemporaryDir temp;
        FileAccessWatch watch(temp.filePath("canaries"));
        QVERIFY(watch.ok());
        const QByteArray png = TestFiles::png(4, 4);
        const QString absolute = watch.add("absolute.png", png);
        const QString address = watch.add("address.png", png);
        watch.add("relative.png", png);
        const QString sheet = watch.add("sheet.css", "b { color: red }");
        watch.add("pic.png", png); // the attached file's name, beside the canaries too
        QTcpServer remote;
        // With no port given, the system picks a free one; its number goes into the value's remote
        // address below.
        QVERIFY(remote.listen(QHostAddress::LocalHost));
        const QString folder = fx->books.bookFolder("Book") + "/_files/12";
        QVERIFY(QDir().mkpath(folder));
        // At 6 by 5 the attached picture differs from the 4 by 4 canaries, so the size alone tells
        // which pic.png was shown.
        QVERIFY(QImage(6, 5, QImage::Format_RGB32).save(folder + "/pic.png"));

        const QString value = QStringLiteral(
            "<p><b>bold</b> <a href=\"http://example.org/\">link</a>"
            "<link rel=\"stylesheet\" href=\"%1\"/>"
            "<img src=\"%2\"/><img src=\"relative.png\"/><img src=\"%3\"/>"
            "<img src=\"http://127.0.0.1:%4/remote.png\"/>"
            "<img src=\"data:image/png;base64,%5\"/><img src=\"../../canaries/pic.png\"/></p>"
            "<ul><li>one</li></ul><table><tr><td>cell</td></tr></table>")
                                  .arg(sheet, absolute, QUrl::fromLocalFile(address).toString())
                                  .arg(remote.serverPort())
                                  .arg(QString::fromLatin1(png.toBase64()));
        QVERIFY(SqliteCli::run(fx->dbPath(),
            QStringLiteral("INSERT INTO tText (recId, sequence, name, value) VALUES (12, 1, 'T', '%1');")
                .arg(value)));
        const QString cwd = QDir::currentPath();
        // With the canaries' folder current, "relative.png" names a file that exists, so reading
        // it by its relative path would be noticed.
        QDir::setCurrent(temp.filePath("canaries"));
        show(12);
        auto* browser = paneChild<QTextBrowser>("QTextBrowser__2__1");
        QVERIFY(browser);
        // The layout asks for every picture.
        QVERIFY(browser->document()->size().width() > 0);
        // Painting and a turn of the event loop give any load put off until then its chance to
        // happen before the watch and the server are asked.
        browser->grab();
        QCoreApplication::processEvents();
        QDir::setCurrent(cwd);

        // Read before the test requests pictures itself, so that this list tells only of what
        // showing the record did. The watch is read again after those requests.
        const QStringList touched = watch.touched();
        QVERIFY2(touched.isEmpty(), qPrintable(touched.join(", ")));
        QVERIFY(!remote.hasPendingConnections());
        QTextDocument* doc = browser->document();
        const auto image = [doc](const QString& name) {
            return doc->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().size();
        };
        // The path leads to a canary of the same name, but only its last part is used, so the
        // record's own 6 by 5 picture comes back.
        QCOMPARE(image("../../canaries/pic.png"), QSize(6, 5));
        for (const QString& name :
            {absolute, QStringLiteral("relative.png"), QUrl::fromLocalFile(address).toString(),
                QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())})
            QCOMPARE(image(name), ClosedTextDocument::missingPicture().size());
        QCOMPARE(watch.touched(), QStringList());

        bool bold = false, list = false, table = false, link = false;
        // Refusing the loads must not cost the value its formatting, so the blocks are searched
        // for a list and a table and their fragments for the bold word and the link.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            list = list || block.textList();
            table = table || QTextCursor(block).currentTable();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                bold = bold || (it.fragment().text() == "bold" && format.fontWeight() == QFont::Bold);
                link = link || (format.isAnchor() && format.anchorHref() == "http://example.org/");
            }
        }
        QVERIFY(bold);
        QVERIFY(list);
        QVERIFY(table);
        QVERIFY(link);
    }

    // A picture of the record's own folder is read within bounds: too many
    // pixels, too many bytes, a link or a device in its place show nothing.
    void attachedPicturesWithinBounds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("shown");
        // A valid size is the picture expected; the empty QSize of the other rows stands for the
        // missing picture.
        QTest::newRow("ordinary") << "ordinary" << QSize(6, 5);
        QTest::newRow("more pixels than the bound") << "huge" << QSize();
        QTest::newRow("a header claiming more") << "claiming" << QSize();
        QTest::newRow("a link to a device") << "device link" << QSize();
        QTest::newRow("a link to a picture") << "picture link" << QSize();
        QTest::newRow("a folder") << "folder" << QSize();
        QTest::newRow("not a picture") << "text" << QSize();
    }
    void attachedPicturesWithinBounds()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, shown);
        const QString folder = fx->books.bookFolder("Book") + "/_files/12";
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/pic.png";
        if (kind == "ordinary") {
            QVERIFY(TestFiles::write(path, TestFiles::png(6, 5)));
        } else if (kind == "huge") {
            // A real picture of 4100 by 4100, which is 16,810,000 pixels: the file is sound, and
            // only its size speaks against it.
            QVERIFY(TestFiles::write(path, TestFiles::png(4100, 4100)));
        } else if (kind == "claiming") {
            QVERIFY(TestFiles::write(path, pngClaiming(QSize(20000, 20000))));
            // Makes sure that the header does claim 400 million pixels. At four bytes each they
            // would take 1.6 GB, so the claim has to be judged before decoding.
            QCOMPARE(QImageReader(path).size(), QSize(20000, 20000));
        } else if (kind == "device link") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "picture link") {
            // The target is a good picture in the record's own folder, so the row shows that the
            // link itself is refused and not what it leads to.
            QVERIFY(TestFiles::write(folder + "/other.bin", TestFiles::png(6, 5)));
            QVERIFY(QFile::link(folder + "/other.bin", path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(TestFiles::write(path, "not a picture"));
        }
        QVERIFY(SqliteCli::run(fx->dbPath(),
            "INSERT INTO tText (recId, sequence, name, value) VALUES (12, 1, 'T', '<p><img "
            "src=\"pic.png\"/></p>');"));
        show(12);
        auto* browser = paneChild<QTextBrowser>("QTextBrowser__2__1");
        QVERIFY(browser->document()->size().width() > 0);
        const QVariant resource
            = browser->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic.png")));
        QCOMPARE(resource.value<QImage>().size(),
            shown.isValid() ? shown : ClosedTextDocument::missingPicture().size());
    }

    // "<img src=/dev/zero>" and a style sheet of it: the record shows at
    // once and memory stays where the record without the value left it.
    void deviceInATextValueLeavesThePaneAnswering()
    {
        // The value goes to record 12 as sequence 1 and the plain one to record 13 as sequence 2,
        // hence the two different browser names below.
        QVERIFY(SqliteCli::run(fx->dbPath(),
            "INSERT INTO tText (recId, sequence, name, value) VALUES "
            "(12, 1, 'T', '<p>zero<img src=\"/dev/zero\"/><img src=\"file:///dev/zero\"/>"
            "<link rel=\"stylesheet\" href=\"/dev/zero\"/></p>'),"
            "(13, 2, 'T', '<p>zero</p>');"));
        // The same steps for the record without the value are the machine's
        // pace: reading the device took seconds, a busy machine a few times
        // the pace.
        QElapsedTimer clock;
        clock.start();
        show(13);
        auto* plain = paneChild<QTextBrowser>("QTextBrowser__2__2");
        QVERIFY(plain && plain->document()->size().width() > 0);
        plain->grab();
        const qint64 pace = clock.elapsed();
        // Taken after the plain record was laid out and painted, so the memory a Text view needs
        // anyway is not counted as growth.
        const qint64 before = residentBytes();
        clock.restart();
        show(12);
        auto* browser = paneChild<QTextBrowser>("QTextBrowser__2__1");
        QVERIFY(browser);
        QVERIFY(browser->document()->size().width() > 0);
        browser->grab();
        // The window answers: a timer due now runs within half a second
        // (more only as far as the machine is slower).
        bool answered = false;
        // A timer of zero is due at the next turn of the event loop, so a single processEvents has
        // to run it unless the loop is held up.
        QTimer::singleShot(0, [&answered] { answered = true; });
        QCoreApplication::processEvents();
        QVERIFY(answered);
        // The clock has run since before the record was shown, so the limit covers loading, layout
        // and painting as well. With a pace of 40 ms it is 660 ms.
        QVERIFY2(clock.elapsed() < 500 + 4 * pace,
            qPrintable(QStringLiteral("%1 ms, the plain record %2 ms").arg(clock.elapsed()).arg(pace)));
        // The limit is 16 MiB, or 16,777,216 bytes; a picture or sheet read from an endless device
        // would soon go past it.
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 16 * 1024 * 1024, qPrintable(QString::number(grown)));
    }
};

// Makes a main function that runs the slots above in an application object. The class with
// Q_OBJECT stands in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestBookviewDetail)
#include "tst_bookview_detail.moc"
