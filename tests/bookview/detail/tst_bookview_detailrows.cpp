// The record detail pane on fixture records loaded through the real request
// engine: its answers, link views and links, the views' look, and rows built
// while the record shows.
#include "tests/bookview/DetailPaneTest.h"

// Drives the pane mostly as the page does, by selecting records in the tree, then reads the result
// from the pane's field map, its layout and its widgets found by object name. Those names join the
// widget class, the field type and the sequence, so QFrame__5__6 is the row of a type 5 field with
// sequence 6. Rows come in two stages, some at once and the rest from the event loop, and old rows
// go by deferred deletion. Tests therefore wait for pendingRows() to reach 0 and flush deletions
// before they count or compare. Single value views are also built without a pane, to test what
// they open and select.
class TestBookviewDetailRows : public DetailPaneTest
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the services outlive the fixtures that
    // init() and cleanup() make and drop around every test function and data row.
    void initTestCase() { startServices(); }
    void init() { makeFixture(); }
    // Drops the page together with its book, so that a change one test makes to its records cannot
    // reach the next one.
    void cleanup() { fx.reset(); }

    // --------------------------------------------------- answer parsing

    void onlyTheKeyField()
    {
        // Record 12 has no field rows, so the answer is empty. The key field still gets entry 0 in
        // the field map, since it does not come from the answer.
        show(12);
        QCOMPARE(pane()->lastDetail(), QString());
        QCOMPARE(pane()->recordFields.keys(), QList<int> {0});
        QCOMPARE(layoutItems(pane()), (QStringList {"QFrame QFrame__1__0", "dropIndicator ", "stretch"}));
        // No caption text anywhere: every caption is 0 wide; no colour, no margin.
        QCOMPARE(paneChild<QLabel>("labelKey__1__0")->width(), 0);
        // An empty sheet, not one with an empty colour: without a colour the row sets nothing of
        // its own and looks like the pane around it.
        QCOMPARE(paneChild<QFrame>("QFrame__1__0")->styleSheet(), QString());
        QCOMPARE(paneChild<QFrame>("QFrame__1__0")->layout()->contentsMargins(), QMargins());
    }

    // The field map is keyed by sequence alone, so two rows of different types with one sequence
    // compete for one entry. Record 13 has a type 1 and a type 6 row at sequence 1; the type 6 row
    // comes later, takes the entry and is the one that gets a frame.
    void laterRowOfOneSequenceWins()
    {
        show(13);
        QCOMPARE(pane()->recordFields.keys(), (QList<int> {0, 1}));
        QCOMPARE(pane()->recordFields.value(1)->value, QStringLiteral("later"));
        QVERIFY(!paneChild<QFrame>("QFrame__1__1"));
        QCOMPARE(paneChild<QLineEdit>("QLineEdit__6__1")->text(), QStringLiteral("later"));
    }

    // In the answers, "||:" ends a row and "||," separates its cells. The first cell is the field
    // type; in the others the first character is a tag and the rest its value: 0 for the sequence,
    // 1 for the name, 2 for the value. So "1||,05||,1A||,2a" is a type 1 field with sequence 5,
    // name A and value a, shown as QFrame__1__5.
    void answerEdges_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("rows"); // frames after the key row
        QTest::addColumn<QList<int>>("seqs");
        // Type and sequence alone are too few cells for a field. Entry 0 in the expected sequences
        // is the key field, which is there whatever the answer holds.
        QTest::newRow("row of two cells skipped") << "1||,01" << QStringList() << QList<int> {0};
        QTest::newRow("File row skipped") << "7||,01||,1F||,2x" << QStringList() << QList<int> {0};
        QTest::newRow("unknown type skipped") << "9||,01||,1F||,2x" << QStringList() << QList<int> {0};
        // The second row has no cell with tag 0 and keeps the sequence -1. The map sorts by
        // sequence, so its frame comes before that of sequence 3 although the answer names it
        // last.
        QTest::newRow("no sequence: -1, first row")
            << "1||,03||,1A||,2a||:1||,1B||,2b" << QStringList {"QFrame__1__-1", "QFrame__1__3"}
            << QList<int> {-1, 0, 3};
        // The sequence "x" reads as 0, which is the place of the key field. The map therefore
        // still has the one entry, and no field row appears.
        QTest::newRow("number that does not parse reads 0")
            << "1||,0x||,1A||,2a" << QStringList() << QList<int> {0};
        // The escape takes four hex digits, so the cell begins with the character U+0410, followed
        // by "2zz". That character is the tag and is not a known one; the cell is passed over and
        // the cells around it still make a field.
        QTest::newRow("tag above U+00FF ignored") << QString::fromUtf8("1||,02||,1A||,\u04102zz||,2a")
                                                  << QStringList {"QFrame__1__2"} << QList<int> {0, 2};
        // Leading, doubled and trailing row separators give empty rows. Only the middle part is a
        // field, so one frame is expected.
        QTest::newRow("empty rows dropped")
            << "||:||:1||,05||,1A||,2a||:" << QStringList {"QFrame__1__5"} << QList<int> {0, 5};
    }
    // Feeds the answer straight to CreateDetail, bypassing the request engine, because the stored
    // records would not yield such malformed rows. SetRecData comes first, as it gives the pane
    // the key record that the answer belongs to.
    void answerEdges()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, seqs);
        show(2);
        pane()->SetRecData(2, "Alpha", "Title", "#ff0000", false);
        pane()->CreateDetail(answer);
        BookPageFixture::flushDeletes();
        QStringList frames;
        // The first two layout items are the key row and its drop indicator, so the field rows
        // start at 2. Cutting the seven characters of "QFrame " leaves the object name: "QFrame
        // QFrame__1__5" becomes "QFrame__1__5".
        for (const QString& item : layoutItems(pane()).mid(2))
            if (item.startsWith("QFrame "))
                frames << item.mid(7);
        QCOMPARE(frames, rows);
        QCOMPARE(pane()->recordFields.keys(), seqs);
    }

    // ------------------------------------------------------- key updates

    void keyUpdatesNeedALoadedDetail()
    {
        // The old fixture goes first. Assigning alone would build the new one while the old one
        // still lives, and both would use the book name "Book".
        fx.reset();
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"), detailRecordsSql());
        fx->makePage(false);
        // Before a record is loaded there is no key field to change. Both updates report false and
        // leave the key value empty and the key row hidden.
        QVERIFY(!pane()->UpdateKeyValue("x"));
        QVERIFY(!pane()->UpdateKeyFieldProp({{"name", "h"}}));
        QCOMPARE(pane()->keyValue, QString());
        QVERIFY(!paneChild<QFrame>("QFrame__1__0")->isVisible());

        fx->page->Load();
        QVERIFY(pane()->UpdateKeyValue("Renamed"));
        QCOMPARE(paneChild<QLineEdit>("editKey__1__0")->text(), QStringLiteral("Renamed"));
        QCOMPARE(pane()->recordFields.value(0)->value, QStringLiteral("Renamed"));
        // Only the properties in the map change: the colour is replaced, while the header, which
        // is not named here, stays "Title".
        QVERIFY(pane()->UpdateKeyFieldProp({{"color", "#010203"}}));
        QCOMPARE(pane()->recordFields.value(0)->color, QStringLiteral("#010203"));
        QCOMPARE(pane()->recordFields.value(0)->header, QStringLiteral("Title"));
        // The screen follows only SetRecData.
        QCOMPARE(paneChild<QFrame>("QFrame__1__0")->styleSheet(),
            QStringLiteral("QFrame {background-color: #ff0000; }"));
    }

    // The rows of one record leave with the next one and are deleted by the
    // event loop, never while one of their own events runs.
    void rowsAreDeletedLater()
    {
        show(10);
        // A QPointer turns null when its object is destroyed. It tells a row that is merely hidden
        // and out of the layout from one that is gone, which a lookup by name could not do.
        QPointer<QFrame> row = paneChild<QFrame>("QFrame__2__2");
        QPointer<QWidget> control = paneChild<QTextBrowser>("QTextBrowser__2__2");
        QVERIFY(row);
        // Taken with record 10 shown, and compared when record 10 is shown again after a visit to
        // record 12. Equal counts mean that neither the visit nor the rebuild left a widget in the
        // pane.
        const int before = pane()->findChildren<QWidget*>().size();
        fx->page->tree()->NavigateToItem(12);
        // No event loop has run since the selection, so the deferred deletion is still waiting and
        // the row object must be alive.
        QVERIFY(row);
        // Out of the layout and out of sight; no lookup by name finds it.
        QVERIFY(row->isHidden());
        QCOMPARE(pane()->layout()->indexOf(row), -1);
        QVERIFY(!paneChild<QFrame>("QFrame__2__2"));
        QVERIFY(!paneChild<QTextBrowser>("QTextBrowser__2__2"));
        BookPageFixture::flushDeletes();
        QVERIFY(!row);
        QVERIFY(!control);
        fx->page->tree()->NavigateToItem(10);
        BookPageFixture::flushDeletes();
        QCOMPARE(pane()->findChildren<QWidget*>().size(), before);
    }

    // Clearing goes further than showing a record without fields: entry 0 of the key field leaves
    // the map too, and the key row is hidden and emptied. The record id stays, so the pane still
    // knows which record it stands for.
    void clearDetail()
    {
        show(10);
        pane()->ClearDetail(true);
        BookPageFixture::flushDeletes();
        QCOMPARE(layoutItems(pane()), (QStringList {"QFrame QFrame__1__0", "dropIndicator ", "stretch"}));
        QVERIFY(!paneChild<QFrame>("QFrame__1__0")->isVisible());
        QCOMPARE(pane()->recordFields.size(), 0);
        QCOMPARE(pane()->recId, 10);
        QCOMPARE(paneChild<QLineEdit>("editKey__1__0")->text(), QString());
    }

    // ----------------------------------------------------- link targets

    void linkTargets()
    {
        // The order of the names gives the order of the cells in the rows below:
        // "1||,0||,1||,Cab||,0||,||," is record 1 under parent 0, at sequence 1, with the value
        // Cab, not deleted, without name or colour.
        const QStringList columns {"id", "parId", "sequence", "value", "del", "name", "color"};
        fx->page->tree()->CreateTree(columns,
            {"1||,0||,1||,Cab||,0||,||,", "2||,0||,2||,ABC||,0||,||,", "3||,0||,3||,x||,0||,||,",
                "4||,0||,4||,cab||,0||,||,"},
            -1);
        // The search finds the text anywhere in a value and ignores case, so "ab" finds Cab, ABC
        // and cab but not x. The map keeps its keys in code point order, capitals first, hence
        // ABC, Cab, cab.
        const QMultiMap<QString, int> links = pane()->getLinks("ab");
        QCOMPARE(links.keys(), (QStringList {"ABC", "Cab", "cab"}));
        QCOMPARE(links.value("Cab"), 1);
        // An empty text is contained in every value, yet it must give no targets; otherwise an
        // empty Link field would offer the whole tree.
        QVERIFY(pane()->getLinks("").isEmpty());
        QVERIFY(pane()->getLinks("zz").isEmpty());
    }

    // Two records may share a value, so the box keeps one item per record and carries the record
    // id as item data. Item 0 is a placeholder with the field's own text; the targets follow in
    // key order.
    void linkViewChoosesRecords()
    {
        QMultiMap<QString, int> links;
        links.insert("Same", 4);
        links.insert("Same", 9);
        links.insert("Alpha", 2);
        ctrlLink view(nullptr, "a", links);
        auto* box = view.findChild<QComboBox*>("boxLinks");
        QCOMPARE(box->count(), 4);
        QCOMPARE(box->currentText(), QStringLiteral("a"));
        QCOMPARE(box->itemText(1), QStringLiteral("Alpha"));
        // A QMultiMap has its own order for values under one key, so the ids of the two items
        // named Same are compared as a set.
        QCOMPARE((QSet<int> {box->itemData(2).toInt(), box->itemData(3).toInt()}), (QSet<int> {4, 9}));
        QSignalSpy spy(&view, &ctrlLink::GotoRecord);

        box->setCurrentIndex(1);
        // Setting the index from code does not emit activated(), which Qt sends only for a choice
        // by the user. The test emits it by hand, after the index is set, as a real choice would.
        emit box->activated(1);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        // After the jump the box returns to the placeholder, so it shows the field's text again
        // and not the last target chosen.
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->count(), 4);

        // The placeholder names no record: nothing happens.
        emit box->activated(0);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(box->count(), 4);

        // Focus out (the list opens) shows the targets alone; focus in
        // brings the one placeholder back, however often it comes.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(box, &out);
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QStringLiteral("Alpha"));
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(box, &in);
        QApplication::sendEvent(box, &in);
        QCOMPARE(box->count(), 4);
        QCOMPARE(box->currentText(), QStringLiteral("a"));
    }

    // Without targets the box stays empty, and focus must not add the placeholder: it would be an
    // item that leads nowhere.
    void linkViewWithoutTargets()
    {
        ctrlLink view(nullptr, "nothing", {});
        auto* box = view.findChild<QComboBox*>("boxLinks");
        QCOMPARE(box->count(), 0);
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(box, &in);
        QCOMPARE(box->count(), 0);
    }

    // The list of a Link view, built when it is first opened, shows the
    // targets in the font the sheets give the box.
    void linkViewListHasTheBoxFont()
    {
        // The larger font is added to the application's sheet before the record is shown, so that
        // the row is built under it. The sheet as it was is kept here to be set again at the end.
        const QString sheet = qApp->styleSheet();
        qApp->setStyleSheet(sheet + QStringLiteral(" QWidget { font: 17pt; }"));
        show(10);
        // The Link row may be among those built later from the event loop; looking for its frame
        // earlier could find nothing.
        QTRY_COMPARE(pane()->pendingRows(), 0);
        auto* box = paneChild<QFrame>("QFrame__5__5")->findChild<QComboBox*>("boxLinks");
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->font().pointSize(), 17);
        box->showPopup();
        QAbstractItemView* list = box->view();
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->font().pointSize(), 17);
        QCOMPARE(list->model()->rowCount(), box->count());
        // Row 0 of the list is the placeholder with the field's text, so the first target is at
        // row 1.
        QCOMPARE(list->model()->index(1, 0).data().toString(), QStringLiteral("Alpha"));
        box->hidePopup();
        qApp->setStyleSheet(sheet);
    }

    // Follows the whole way of a choice: the box reports the record, the pane passes it on and the
    // page selects it in the tree. Item 1 is Alpha, whose record id is 2.
    void linkViewSelectsTheRecordInTheTree()
    {
        show(10);
        auto* box = paneChild<QFrame>("QFrame__5__5")->findChild<QComboBox*>("boxLinks");
        box->setCurrentIndex(1);
        emit box->activated(1);
        QTRY_COMPARE(fx->page->currentRecordId(), 2);
        QCOMPARE(fx->page->tree()->currentItem()->text(0), QStringLiteral("Alpha"));
    }

    // -------------------------------------------------- String go button

    void stringLinks_data()
    {
        // The icon column holds only the file name, and an empty one means that the value is not
        // an address and shows no button. The opened column is the address in fully encoded form,
        // so a blank reads %20.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("opened");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("www") << "www.example.org"
                             << "world.png"
                             << "http://www.example.org";
        QTest::newRow("https unchanged") << "https://a.b/c?d=1"
                                         << "world.png"
                                         << "https://a.b/c?d=1";
        QTest::newRow("capitals not recognised") << "HTTP://A.B"
                                                 << ""
                                                 << "";
        QTest::newRow("word beginning with http") << "httpd"
                                                  << ""
                                                  << "";
        QTest::newRow("e-mail") << "me@example.org"
                                << "email.png"
                                << "mailto:me@example.org";
        QTest::newRow("e-mail with query parts") << "me@example.org?subject=Hi"
                                                 << "email.png"
                                                 << "mailto:me@example.org?subject=Hi";
        QTest::newRow("messenger") << "@someone"
                                   << "telegram.png"
                                   << "http://t.me/someone";
        // Latitude comes before longitude and the blank after the comma is optional. The pair goes
        // into the map address as typed, so its blank turns up encoded there.
        QTest::newRow("coordinates with blank") << "55.75, -37.61"
                                                << "yandex.jpg"
                                                << "http://maps.yandex.ru/?text=55.75,%20-37.61&l=map";
        QTest::newRow("coordinates without blank") << "-55.7,37"
                                                   << "yandex.jpg"
                                                   << "http://maps.yandex.ru/?text=-55.7,37&l=map";
        // The limits are 90 for the latitude and 180 for the longitude. A pair outside them is
        // plain text, as is one with anything after the second number, even a blank.
        QTest::newRow("latitude above 90") << "91.0,37"
                                           << ""
                                           << "";
        QTest::newRow("longitude above 180") << "50,181"
                                             << ""
                                             << "";
        QTest::newRow("pair followed by a blank") << "50,30 "
                                                  << ""
                                                  << "";
        QTest::newRow("http word with @: mail icon, web address") << "httpx@host"
                                                                  << "email.png"
                                                                  << "http://httpx@host";
    }
    // The last constructor argument tells whether the book is the user's own; with true, the click
    // opens the address without a question. The opener keeps the addresses it receives, so the
    // test can read them.
    void stringLinks()
    {
        QFETCH(QString, value);
        QFETCH(QString, icon);
        QFETCH(QString, opened);
        FakeUrlOpener opener;
        ctrlString view(nullptr, value, fx->host.get(), true);
        view.show();
        auto* go = view.findChild<QPushButton*>("obj_Goto");
        QCOMPARE(go->isVisible(), !icon.isEmpty());
        QCOMPARE(ctrlString::IconOf(value).section('/', -1), icon);
        QCOMPARE(view.findChild<QLineEdit*>("lineString")->text(), value);
        // The cursor at the start makes a value longer than its line show its beginning, not its
        // end.
        QCOMPARE(view.findChild<QLineEdit*>("lineString")->cursorPosition(), 0);
        // Without an icon the button is hidden, so there is nothing to click.
        if (icon.isEmpty())
            return;
        QTest::mouseClick(go, Qt::LeftButton);
        QCOMPARE(opener.opened.size(), 1);
        QCOMPARE(opener.opened.first().toString(QUrl::FullyEncoded), opened);
        QVERIFY(fx->host->questions.isEmpty());
    }

    // A file address is opened like a web address when the book is the user's own: the URL arrives
    // unchanged and no question comes first.
    void stringFileLinkOpensTheFile()
    {
        FakeUrlOpener opener;
        const QString path = fx->books.bookFolder("Book") + "/KestBook1_0.kdb";
        ctrlString view(nullptr, QUrl::fromLocalFile(path).toString(), fx->host.get(), true);
        view.show();
        QTest::mouseClick(view.findChild<QPushButton*>("obj_Goto"), Qt::LeftButton);
        QCOMPARE(opener.opened, QList<QUrl> {QUrl::fromLocalFile(path)});
    }

    // Another user's book: a file or mail target is shown and asked for; the
    // mail address goes without its query parts.
    void stringOfARemoteBookAsksFirst_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("opened");
        QTest::newRow("file, declined") << "file:///etc/passwd" << int(QMessageBox::No) << "Open /etc/passwd?"
                                        << "";
        QTest::newRow("file, confirmed")
            << "file:///etc/passwd" << int(QMessageBox::Yes) << "Open /etc/passwd?"
            << "file:///etc/passwd";
        QTest::newRow("mail drops the query")
            << "me@x.org?attach=/etc/passwd" << int(QMessageBox::Yes) << "Open mailto:me@x.org?"
            << "mailto:me@x.org";
        // The prepared answer is No, yet the address opens: this shows that no question was put,
        // beyond the empty list of questions.
        QTest::newRow("web address not asked") << "www.x.org" << int(QMessageBox::No) << ""
                                               << "http://www.x.org";
    }
    void stringOfARemoteBookAsksFirst()
    {
        QFETCH(QString, value);
        QFETCH(int, answer);
        QFETCH(QString, asked);
        QFETCH(QString, opened);
        FakeUrlOpener opener;
        // The host answers with this value instead of showing a message box, and notes the text of
        // the question, so the test does not block on a dialog.
        fx->host->questionAnswer = answer;
        ctrlString view(nullptr, value, fx->host.get(), false);
        view.show();
        QTest::mouseClick(view.findChild<QPushButton*>("obj_Goto"), Qt::LeftButton);
        // An empty expected text stands for no question at all, so it is compared with an empty
        // list and not with a list of one empty string.
        QCOMPARE(fx->host->questions, asked.isEmpty() ? QStringList() : QStringList {asked});
        QCOMPARE(opener.opened.isEmpty() ? QString() : opener.opened.first().toString(), opened);
    }

    // Every view of a row has the look of its kind in the theme, as a widget
    // of the kind with its own sheet has: in a plain row and in a coloured
    // one, whose colour stays behind the views.
    void viewsHaveTheThemeLook_data()
    {
        // A view is written as a name, then an optional "/child" and an optional "@record".
        // "QLineEdit__1__1/lineString" is the inner line of that view in record 10, the default,
        // and "QTextBrowser__2__2@31" is looked up in record 31.
        QTest::addColumn<QString>("view");
        QTest::newRow("String value") << "QLineEdit__1__1/lineString";
        QTest::newRow("Number") << "QLineEdit__3__3";
        QTest::newRow("DateTime") << "QLineEdit__4__4";
        QTest::newRow("Tags") << "QLineEdit__6__6";
        QTest::newRow("Text") << "QTextBrowser__2__2";
        QTest::newRow("Event comment") << "QPlainTextEdit__8__7";
        QTest::newRow("caption") << "QLabel__3__3";
        QTest::newRow("coloured Text") << "QTextBrowser__2__2@31";
        QTest::newRow("coloured Event comment") << "QPlainTextEdit__8__3@31";
        QTest::newRow("coloured Number") << "QLineEdit__3__1@31";
    }
    void viewsHaveTheThemeLook()
    {
        QFETCH(QString, view);
        fx.reset();
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"),
            detailRecordsSql()
                + "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color)"
                  " VALUES (31, 0, 31, 1700000000031, 0, 'Coloured', '', '');"
                  "INSERT INTO tNumber (recId, sequence, name, value, color) VALUES (31, 1, 'N', '5', "
                  "'#ffeeaa');"
                  "INSERT INTO tText (recId, sequence, name, value, color) VALUES (31, 2, 'T', 'text', "
                  "'#ffeeaa');"
                  "INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, eventTime, repeat, "
                  "state)"
                  " VALUES (31, 3, 'E', 'comment', '#ffeeaa', '15', '0930', 2, 1);");
        QVERIFY(fx->ok);
        fx->makePage();
        // The record number is read before the next line cuts it off: "QLineEdit__3__1@31" gives
        // 31, then leaves "QLineEdit__3__1" for the lookup.
        const int recId = view.contains('@') ? view.section('@', 1).toInt() : 10;
        view = view.section('@', 0, 0);
        show(recId);
        QTRY_COMPARE(pane()->pendingRows(), 0);
        QWidget* w = pane()->findChild<QWidget*>(view.section('/', 0, 0));
        QVERIFY(w);
        if (view.contains('/'))
            w = w->findChild<QWidget*>(view.section('/', 1));
        QVERIFY(w);
        const int theme = fx->host->Theme();
        std::unique_ptr<QWidget> own;
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            auto* ref = new QLineEdit;
            // The reference takes over the read-only state because a style sheet may give
            // read-only lines another look; otherwise the two could differ for a reason that has
            // nothing to do with the theme.
            ref->setReadOnly(line->isReadOnly());
            ref->setStyleSheet(Style::LineEdit(theme, QString()));
            own.reset(ref);
        } else if (qobject_cast<QTextBrowser*>(w)) {
            own.reset(new QTextBrowser);
            own->setStyleSheet(Style::TextBrowser(theme));
        } else if (qobject_cast<QPlainTextEdit*>(w)) {
            auto* ref = new QPlainTextEdit;
            ref->setReadOnly(true);
            ref->setStyleSheet(Style::TextEdit(theme, false));
            own.reset(ref);
        } else {
            own.reset(new QLabel);
            own->setStyleSheet(Style::Label(theme));
        }
        // A style sheet reaches palette and margins only when the widget is polished. The
        // reference is never shown, so polishing must be asked for before the comparison.
        own->ensurePolished();
        w->ensurePolished();
        // The colours are compared through each widget's own role, since a role names a palette
        // entry and the painted colour is what counts.
        QCOMPARE(w->palette().color(w->backgroundRole()), own->palette().color(own->backgroundRole()));
        QCOMPARE(w->palette().color(w->foregroundRole()), own->palette().color(own->foregroundRole()));
        QCOMPARE(w->contentsMargins(), own->contentsMargins());
    }

    // In the pane, the go button of every kind of address sits in its row
    // beside the value, inside the visible part, whatever the page's size.
    void goButtonInsideThePane_data()
    {
        QTest::addColumn<QSize>("size");
        // The detail pane of a 640x500 window is as narrow as a page of 600.
        QTest::newRow("560x500") << QSize(560, 500);
        QTest::newRow("600x500") << QSize(600, 500);
        QTest::newRow("640x500") << QSize(640, 500);
        QTest::newRow("900x500") << QSize(900, 500);
        QTest::newRow("1024x600") << QSize(1024, 600);
        QTest::newRow("1200x700") << QSize(1200, 700);
        QTest::newRow("1270x700") << QSize(1270, 700);
    }
    void goButtonInsideThePane()
    {
        QFETCH(QSize, size);
        fx.reset();
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"),
            detailRecordsSql()
                + "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color)"
                  " VALUES (30, 0, 30, 1700000000030, 0, 'Addresses', 'Name', '');"
                  "INSERT INTO tString (recId, sequence, name, value, color) VALUES"
                  " (30, 1, 'Web', 'https://www.example.org/a/rather/long/path/to/a/page?with=query', ''),"
                  " (30, 2, 'Mail', 'someone@example.org', ''),"
                  " (30, 3, 'Profile', '@someone', ''),"
                  " (30, 4, 'Place', '55.75, 37.61', '#ffeeaa');"
                  // A monthly event: its view is wider than a narrow pane.
                  "INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, eventTime, repeat, "
                  "state)"
                  " VALUES (30, 5, 'Meet', 'bring cake', '', '15', '0930', 2, 1);");
        QVERIFY(fx->ok);
        fx->makePage();
        // The page gets its size before the record is selected, so the rows are built and laid out
        // for that width from the start.
        fx->page->resize(size);
        QVERIFY(fx->page->tree()->NavigateToItem(30));
        QTRY_COMPARE(pane()->pendingRows(), 0);
        QWidget* viewport = scroll()->viewport();
        // The pane must be exactly as wide as the visible part. A wider one would push the buttons
        // at the right out of sight.
        QTRY_COMPARE(pane()->width(), viewport->width());
        // Button, line and view have different parents, so their positions are first brought into
        // the coordinates of the viewport, where they can be compared.
        auto inViewport
            = [viewport](QWidget* w) { return QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()); };
        for (int seq = 1; seq <= 4; ++seq) {
            auto* view = paneChild<ctrlString>(QStringLiteral("QLineEdit__1__%1").arg(seq));
            QVERIFY(view);
            auto* go = view->findChild<QPushButton*>("obj_Goto");
            auto* line = view->findChild<QLineEdit*>("lineString");
            QVERIFY(go->isVisible());
            const QRect goRect = inViewport(go);
            const QRect lineRect = inViewport(line);
            // The text for a failed check: it gives the horizontal ranges of all parts, without
            // which a failure at one size would say little.
            const QString where
                = QStringLiteral("row %1: value %2, button %3, view %4, viewport %5")
                      .arg(seq)
                      .arg(QStringLiteral("%1..%2").arg(lineRect.left()).arg(lineRect.right()))
                      .arg(QStringLiteral("%1..%2").arg(goRect.left()).arg(goRect.right()))
                      .arg(
                          QStringLiteral("%1..%2").arg(inViewport(view).left()).arg(inViewport(view).right()))
                      .arg(viewport->width());
            QVERIFY2(viewport->rect().contains(goRect), qPrintable(where));
            QVERIFY2(inViewport(view).contains(goRect), qPrintable(where));
            // Right of the value, touching it, on the same line.
            QVERIFY2(goRect.left() == lineRect.right() + 1, qPrintable(where));
            // The two vertical ranges must overlap; equal tops are not required, because the
            // button and the line may differ in height.
            QVERIFY2(goRect.top() < lineRect.bottom() && lineRect.top() < goRect.bottom(), qPrintable(where));
            // Without this, a line squeezed to nothing would still pass the checks on the button's
            // place.
            QVERIFY2(lineRect.width() > 0, qPrintable(where));
        }
        // The event's schedule, cut in a narrow pane, reads whole as its tool tip.
        auto* schedule = pane()->findChild<QLabel*>("labelSchedule");
        QVERIFY(schedule);
        QCOMPARE(schedule->toolTip(), schedule->text());
    }

    // Copying with nothing selected must leave the clipboard alone. The text put there first makes
    // that visible: it is still "before" after the first Copy() and is replaced only once the
    // value is selected.
    void stringCopy()
    {
        QApplication::clipboard()->setText("before");
        ctrlString view(nullptr, "copied text", nullptr, true);
        view.Copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        view.SelectAll();
        view.Copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("copied text"));
    }

    // ------------------------------------------------------ long records

private:
    // The fixture with two records of more rows than the pane shows: 20
    // ("A 1".."A 60") and 21 ("B 1".."B 50").
    void useLongRecords()
    {
        fx.reset();
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"),
            detailRecordsSql() + longRecordSql(20, "Long", "A", 60) + longRecordSql(21, "Longer", "B", 50));
        QVERIFY(fx->ok);
        fx->makePage();
    }
    QScrollArea* scroll() const { return fx->page->findChild<QScrollArea*>("scrollDetail"); }
    // Counts the resizes of the widgets it watches.
    struct ResizeCount : QObject
    {
        // Returns false so that the watched widget still receives the event; the filter counts
        // without changing the layout.
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Resize)
                ++count;
            return false;
        }
        int count = 0;
    };
    // The captions of the field rows in layout order, each checked to sit
    // at index 2k with its drop indicator after it.
    QStringList rowCaptions() const
    {
        QStringList captions;
        QLayout* layout = pane()->layout();
        // Items 0 and 1 are the key row and its indicator, so field row k sits at 2k and its
        // indicator at 2k + 1: the first pair is 2 and 3, the second 4 and 5. An item without a
        // widget, such as a stretch, ends the rows.
        for (int i = 2; i + 1 < layout->count(); i += 2) {
            QWidget* row = layout->itemAt(i)->widget();
            if (!row)
                break;
            // A broken order comes back as a single text with its index, so the caller's
            // comparison fails and names the spot.
            if (!row->objectName().startsWith("QFrame__")
                || !qobject_cast<dropIndicator*>(layout->itemAt(i + 1)->widget()))
                return {"bad layout at " + QString::number(i)};
            // The pattern takes the row's caption label and leaves out labels inside the value
            // view, whose names begin otherwise.
            captions << row->findChildren<QLabel*>(QRegularExpression("^QLabel__")).value(0)->text();
        }
        return captions;
    }
    // Builds the expected list: "A" and 3 give "A 1", "A 2", "A 3".
    static QStringList captions(const QString& caption, int count)
    {
        QStringList list;
        for (int k = 1; k <= count; ++k)
            list << QStringLiteral("%1 %2").arg(caption).arg(k);
        return list;
    }

private slots:
    // The rows that show are built with the answer; the others follow from
    // the event loop, and the pane scrolls down to the last of them.
    void longRecordScrollsToItsLastRow()
    {
        useLongRecords();
        QVERIFY(fx->page->tree()->NavigateToItem(20));
        // The field map is complete as soon as the answer is parsed, with 60 fields and the key
        // field; only the widgets are still missing.
        QCOMPARE(pane()->recordFields.size(), 61);
        const int built = rowCaptions().size();
        QVERIFY(built > 0);
        // No event loop has run since the selection, so the rows built and the rows waiting must
        // add up to 60. Some must be waiting, or the test would not cover the late ones.
        QCOMPARE(pane()->pendingRows(), 60 - built);
        QVERIFY(pane()->pendingRows() > 0);
        QCOMPARE(rowCaptions(), captions("A", built));
        // Laid out, the first rows reach the lower edge of the visible part.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The index follows from the layout: with 12 rows built, the last of them is item 24.
        QWidget* lastBuilt = pane()->layout()->itemAt(2 * built)->widget();
        QVERIFY(lastBuilt->geometry().bottom() >= scroll()->viewport()->height());

        QTRY_COMPARE(pane()->pendingRows(), 0);
        QCOMPARE(rowCaptions(), captions("A", 60));
        // The last item has no widget: it is still the stretch, so late rows were inserted before
        // it and not appended after it.
        QCOMPARE(pane()->layout()->itemAt(pane()->layout()->count() - 1)->widget(), nullptr);
        // Every caption has the common width, the late ones too.
        const int width = paneChild<QLabel>("labelKey__1__0")->width();
        // The common width is read from the key row's caption. A late row that came in with its
        // own width would stand out of line with the rows built earlier.
        for (QLabel* label : pane()->findChildren<QLabel*>(QRegularExpression("^QLabel__")))
            QCOMPARE(label->width(), width);

        QScrollBar* bar = scroll()->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        auto* last = paneChild<QFrame>("QFrame__5__60");
        QVERIFY(last);
        const QRect inView(last->mapTo(scroll()->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(scroll()->viewport()->rect().contains(inView));
        QVERIFY(last->isVisible());

        // Another record starts at its top.
        fx->page->tree()->NavigateToItem(21);
        // Checked at once after the selection, while rows of the new record may still wait: the
        // scroll position must not be carried over from record 20.
        QCOMPARE(bar->value(), 0);
    }

    // The wheel over a Link view that has no focus chooses no record: the
    // box leaves it unaccepted, so that the toolkit hands it on to the
    // scroll area around the pane.
    void wheelOverALinkViewChoosesNothing()
    {
        useLongRecords();
        QVERIFY(fx->page->tree()->NavigateToItem(20));
        QSignalSpy go(pane(), &smartFrame::GotoRecord);
        auto* box = paneChild<QFrame>("QFrame__5__6")->findChild<QComboBox*>("boxLinks");
        // The field's text is "Long", which both long records contain in their names, Long and
        // Longer. With the placeholder that makes three items.
        QCOMPARE(box->count(), 3);
        // StrongFocus takes the focus by Tab and click but not by the wheel. With WheelFocus,
        // scrolling across the pane would put the focus into the box.
        QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
        const QPoint at = box->rect().center();
        // One notch downwards, -120 in Qt's units, sent straight to the box. In a plain combo box
        // it would move to the next item.
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        // An unaccepted wheel event is what lets Qt offer it to the parents, so the flag is
        // checked along with the unchanged choice.
        QApplication::sendEvent(box, &wheel);
        QVERIFY(!wheel.isAccepted());
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->currentText(), QStringLiteral("Long"));
        QCOMPARE(go.size(), 0);
    }

    // A record selected while rows of the one before wait: its rows alone,
    // in order, and no chunk of the earlier record after them.
    void anotherRecordWhileRowsWait_data()
    {
        QTest::addColumn<int>("next");
        QTest::addColumn<QStringList>("rows");
        // The three next records cover different ends of the build: one that itself leaves rows
        // waiting, one with a few rows, and one where nothing follows the key row.
        QTest::newRow("a long one") << 21 << captions("B", 50);
        QTest::newRow("a short one") << 10
                                     << QStringList {"Site", "Notes", "Price", "When", "See", "Tags", "Meet"};
        QTest::newRow("one without fields") << 12 << QStringList();
    }
    void anotherRecordWhileRowsWait()
    {
        QFETCH(int, next);
        QFETCH(QStringList, rows);
        useLongRecords();
        QVERIFY(fx->page->tree()->NavigateToItem(20));
        // The case needs rows of record 20 still waiting when the next record is selected; without
        // them the test would prove nothing.
        QVERIFY(pane()->pendingRows() > 0);
        QVERIFY(fx->page->tree()->NavigateToItem(next));
        // Right after the selection the rows built so far must be the first ones of the new
        // record, so they are compared with as many expected captions.
        QVERIFY(rows.mid(0, rowCaptions().size()) == rowCaptions());
        QTRY_COMPARE(pane()->pendingRows(), 0);
        // pendingRows() already reads 0 here, but a chunk scheduled for record 20 could still be
        // in the event queue. The wait gives it time to run and show itself.
        QTest::qWait(50);
        QCOMPARE(rowCaptions(), rows);
        QCOMPARE(pane()->recordFields.size(), rows.size() + 1);
        BookPageFixture::flushDeletes();
        // Captions beginning with "A " belong to record 20 alone. The search covers every label in
        // the pane, so it also finds rows that are out of the layout but not deleted.
        for (QLabel* label : pane()->findChildren<QLabel*>())
            QVERIFY2(!label->text().startsWith("A "), qPrintable(label->text()));
    }

    // Reloading the shown record (after an edit) keeps the place the user
    // scrolled to, with the rows there built.
    void reloadKeepsThePlace()
    {
        useLongRecords();
        QVERIFY(fx->page->tree()->NavigateToItem(20));
        QTRY_COMPARE(pane()->pendingRows(), 0);
        QScrollBar* bar = scroll()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        const int at = bar->value();
        // The focus in a row there: hiding it must not move the view.
        paneChild<ctrlString>("QLineEdit__1__55")->findChild<QLineEdit*>("lineString")->setFocus();
        // The counter shows that the record was really loaded again; an unchanged scroll position
        // would otherwise also pass if nothing had happened.
        const int loads = pane()->detailCount();
        fx->page->UpdateDetail();
        QCOMPARE(pane()->detailCount(), loads + 1);
        // Only the pending layout is carried out, not the whole event loop, so the position is
        // checked before any late chunk could correct it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(bar->value(), at);
        QWidget* lastBuilt = pane()->layout()->itemAt(2 * rowCaptions().size())->widget();
        // While rows still wait, those built must reach the lower edge of the part in view, not
        // only the first screenful: scrolled to 900 in a view 400 high, the last built row must
        // end at 1300 or below.
        QVERIFY(pane()->pendingRows() == 0
            || lastBuilt->geometry().bottom() >= at + scroll()->viewport()->height());
        QTRY_COMPARE(pane()->pendingRows(), 0);
        QCOMPARE(bar->value(), at);
    }

    // The rows in sight keep the place and height they are first laid out
    // at while the others come in (no Text view stretched into room that
    // later rows take), and once the rows' heights are known the pane keeps
    // its extent meanwhile: it is not resized, nor the view's scroll bar
    // reset, with each chunk.
    void rowsInSightStayWhileTheOthersComeIn_data()
    {
        // The second column lists the records shown beforehand. Where the tested record is among
        // them its row heights are known from that visit, and record 21 in between makes it load
        // anew.
        QTest::addColumn<int>("shown");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<bool>("heightsKnown");
        QTest::newRow("first record shown") << 22 << QList<int>() << false;
        QTest::newRow("after a short record with a Text row") << 22 << QList<int> {10} << false;
        QTest::newRow("again, after another long one") << 22 << QList<int> {22, 21} << true;
        // Dates: rows of a height for their width, with Text rows.
        QTest::newRow("texts and dates, again") << 23 << QList<int> {23, 21} << true;
    }
    void rowsInSightStayWhileTheOthersComeIn()
    {
        QFETCH(int, shown);
        QFETCH(QList<int>, before);
        QFETCH(bool, heightsKnown);
        // Record 22: Text rows between String rows, 45 of them; record 23
        // the same with DateTime rows for the String rows.
        fx.reset();
        // Of the fields 1 to 45, each multiple of three is a Text, which makes 15 of them among 30
        // Strings. Record 23 copies the Text rows and puts a DateTime wherever record 22 has a
        // String.
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"),
            detailRecordsSql() + longRecordSql(21, "Longer", "B", 50)
                + "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color)"
                  " VALUES (22, 0, 22, 1700000000022, 0, 'Texts', '', '');"
                  "WITH RECURSIVE f(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM f WHERE k < 45)"
                  " INSERT INTO tText (recId, sequence, name, value, color)"
                  " SELECT 22, k, 'T ' || k, 'line one' || char(10) || 'line two', '' FROM f WHERE k % 3 = 0;"
                  "WITH RECURSIVE f(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM f WHERE k < 45)"
                  " INSERT INTO tString (recId, sequence, name, value, color)"
                  " SELECT 22, k, 'S ' || k, 's' || k, '' FROM f WHERE k % 3 <> 0;"
                  "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color)"
                  " VALUES (23, 0, 23, 1700000000023, 0, 'Texts and dates', '', '');"
                  "INSERT INTO tText (recId, sequence, name, value, color)"
                  " SELECT 23, sequence, name, value, '' FROM tText WHERE recId = 22;"
                  "INSERT INTO tDateTime (recId, sequence, name, value, color)"
                  " SELECT 23, sequence, name, '20240305 0930', '' FROM tString WHERE recId = 22;");
        QVERIFY(fx->ok);
        fx->makePage();
        for (int id : before) {
            QVERIFY(fx->page->tree()->NavigateToItem(id));
            // Each earlier record is built and laid out to its end, since the heights are known
            // only for rows that have been laid out.
            QTRY_COMPARE(pane()->pendingRows(), 0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }

        QVERIFY(fx->page->tree()->NavigateToItem(shown));
        QVERIFY(pane()->pendingRows() > 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int viewHeight = scroll()->viewport()->height();
        // Remembers every visible item whose top lies within the view, by object name, after the
        // first layout and before any late row comes in.
        QMap<QString, QRect> inSight;
        for (int i = 0; i < pane()->layout()->count(); ++i) {
            QWidget* row = pane()->layout()->itemAt(i)->widget();
            if (row && row->isVisible() && row->geometry().top() < viewHeight)
                inSight.insert(row->objectName(), row->geometry());
        }
        // Guards the comparison below, which would pass without checking anything if the map were
        // empty.
        QVERIFY(inSight.size() > 6);
        QScrollBar* bar = scroll()->verticalScrollBar();
        const int extent = bar->maximum();

        // Chunk by chunk, each laid out as the event loop does.
        ResizeCount resizes;
        pane()->installEventFilter(&resizes);
        // The number of turns is limited so that a build that stalls ends in the check after the
        // loop and does not hang the test.
        for (int turn = 0; turn < 1000 && pane()->pendingRows() > 0; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // Compared after every chunk and not just at the end, because a row could shift for a
            // moment and return to its place.
            for (auto it = inSight.cbegin(); it != inSight.cend(); ++it)
                QCOMPARE(paneChild<QWidget>(it.key())->geometry(), it.value());
            // With known heights the full extent is set aside from the start, so the scroll range
            // stays put. On a first showing the pane has to grow with the chunks, and neither the
            // range nor the resizes are checked.
            if (heightsKnown)
                QCOMPARE(bar->maximum(), extent);
        }
        pane()->removeEventFilter(&resizes);
        QCOMPARE(pane()->pendingRows(), 0);
        QCOMPARE(rowCaptions().size(), 45);
        if (heightsKnown)
            QCOMPARE(resizes.count, 0);
    }

    // Selections one after another, finished or cut short by the next,
    // leave no widget behind.
    void noWidgetLeftBehind()
    {
        useLongRecords();
        const QList<int> records {20, 21, 10, 12, 20, 11};
        // Deletes twice with a short wait between: events handled during the wait may schedule
        // further deletions, which the second pass carries out.
        auto settle = [] {
            BookPageFixture::flushDeletes();
            QTest::qWait(20);
            BookPageFixture::flushDeletes();
        };
        QVERIFY(fx->page->tree()->NavigateToItem(20));
        QTRY_COMPARE(pane()->pendingRows(), 0);
        settle();
        // The baseline is taken with record 20 fully built, and the test returns to that same
        // state before it counts again, so any difference comes from the selections between.
        const int paneWidgets = pane()->findChildren<QWidget*>().size();
        // Counts the widgets of the whole application, so one that lost its parent and is no
        // longer in the pane is found as well.
        const int allWidgets = QApplication::allWidgets().size();
        for (int round = 0; round < 10; ++round) {
            // The wait depends on round and record: round 0 waits after 21 and 12 and cuts the
            // others short, round 1 waits after 20 and 11. Over ten rounds every record is both
            // finished and interrupted.
            for (int id : records) {
                QVERIFY(fx->page->tree()->NavigateToItem(id));
                // Now and then the next selection comes before every row.
                if ((round + id) % 3 == 0)
                    QTRY_COMPARE(pane()->pendingRows(), 0);
                else
                    QCoreApplication::processEvents();
            }
        }
        QVERIFY(fx->page->tree()->NavigateToItem(20));
        QTRY_COMPARE(pane()->pendingRows(), 0);
        settle();
        QCOMPARE(pane()->findChildren<QWidget*>().size(), paneWidgets);
        QCOMPARE(QApplication::allWidgets().size(), allWidgets);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because a class with Q_OBJECT defined in a source file has its meta-object code compiled there.
QTEST_MAIN(TestBookviewDetailRows)
#include "tst_bookview_detailrows.moc"
