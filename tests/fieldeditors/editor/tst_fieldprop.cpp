/*
 * Tests the field and record property dialogs, the colour chooser inside the former, and the path
 * from a dialog through RecordEditing to the page and back. Most cases build a field, open a
 * dialog on it, press Save through the save() helper and compare the hash the SaveProp signal
 * carried. The later cases let RecordEditing open the dialog modally, so they drive it from a zero
 * timer that fires inside the modal loop. The tests share one FieldTestEnv, whose fixed clock
 * makes the converted event dates predictable.
 */
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include "fieldeditors/editor/RecordEditing.h"
#include "fieldeditors/editor/modalFieldProp.h"
#include "fieldeditors/editor/modalRecordProp.h"
#include "fieldeditors/fields/ctrlColor.h"
#include "fieldeditors/fields/ctrlColorPicker.h"
#include "tests/fieldeditors/FieldTestEnv.h"
#include "tests/support/AccessibleNames.h"
#include "tests/support/FakeRecordPage.h"
#include "tests/support/WholeText.h"

using Props = QHash<QString, QString>;
// QFETCH columns and the arguments recorded by QSignalSpy travel in a QVariant, which can hold
// only types the meta-type system knows.
Q_DECLARE_METATYPE(Props)

namespace {
// Runs the dialog's Save and returns the hash it handed over (or nothing).
struct PropRun
{
    // Stays false, with the numbers at -1, when the dialog refused to save; that tells a refusal
    // apart from a save with an empty hash.
    bool emitted = false;
    int recId = -1, type = -1, seq = -1;
    Props hash;
};

// Connects first and then clicks. The click is delivered synchronously, so a signal emitted while
// it is handled has filled the result before the function returns. The dialog need not be visible,
// and several tests call this without showing it.
PropRun save(modalFieldProp* dlg)
{
    PropRun run;
    QObject::connect(
        dlg, &modalFieldProp::SaveProp, dlg, [&run](int recId, Enums::FieldType type, int seq, Props hash) {
            run = {true, recId, int(type), seq, hash};
        });
    // The button is found by its object name, so renaming ctrl_Save in the dialog breaks the tests
    // here by a null pointer.
    QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
    return run;
}
} // namespace

class FieldPropTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<FieldTestEnv> env;

private slots:
    // Built once for the whole run and dropped in cleanupTestCase, while the application object
    // still exists.
    void initTestCase() { env.reset(new FieldTestEnv); }
    void cleanupTestCase() { env.reset(); }

    // The hash of each field type: header trimmed and cut to 64 characters,
    // colour in lower case, "result" for numbers, the reminder settings of an
    // Event clamped to their ranges.
    void hashByType_data()
    {
        // The type column holds the number that createField takes; the other columns are the field
        // as loaded and the hash Save must hand over.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("color");
        QTest::addColumn<Props>("expected");
        QTest::newRow("string") << 1 << "  City  "
                                << "" << Props {{"name", "City"}, {"color", ""}};
        QTest::newRow("text upper-case colour")
            << 2 << "Notes"
            << "#AABBCC" << Props {{"name", "Notes"}, {"color", "#aabbcc"}};
        // Only a number carries "result", and it is "0" although the controls for it stay hidden.
        QTest::newRow("number") << 3 << "Sum"
                                << "#00ff00"
                                << Props {{"name", "Sum"}, {"color", "#00ff00"}, {"result", "0"}};
        QTest::newRow("datetime empty header") << 4 << ""
                                               << "" << Props {{"name", ""}, {"color", ""}};
        // 70 letters go in and 64 come out, so the cut happens silently instead of refusing the
        // save.
        QTest::newRow("long header cut")
            << 5 << QString(70, 'h') << "" << Props {{"name", QString(64, 'h')}, {"color", ""}};
        // "bad" is not a colour the chooser can read, so the hash carries an empty colour rather
        // than the text.
        QTest::newRow("tags") << 6 << "Tags"
                              << "bad" << Props {{"name", "Tags"}, {"color", ""}};
        QTest::newRow("event") << 8 << "Call"
                               << ""
                               << Props {{"name", "Call"}, {"color", ""}, {"repeat", "2"}, {"remindIn", "15"},
                                      {"remindInUnit", "0"}, {"actual", "1"}, {"actualUnit", "2"}};
    }
    void hashByType()
    {
        QFETCH(int, type);
        QFETCH(QString, header);
        QFETCH(QString, color);
        QFETCH(Props, expected);
        // The test keeps ownership of the field; the dialog only gets a pointer to it, and the
        // field outlives it.
        std::unique_ptr<omField> f(omField::createField(Enums::FieldType(type)));
        f->header = header;
        f->color = color;
        if (auto* ev = dynamic_cast<omEventField*>(f.get())) {
            ev->repeat = 2;
            // "5" is the monthly form of a date and fits repeat 2. As the mode is not changed in
            // the dialog, the expected hash has no "eventDate".
            ev->date = "5";
            ev->remindIn = 15;
            ev->remindInUnit = 0;
            ev->actual = 1;
            ev->actualUnit = 2;
        }
        auto* dlg = new modalFieldProp(nullptr, 7, 3, f.get());
        // Turns null when the dialog is destroyed, which is how the end of the test sees that it
        // deleted itself.
        QPointer<modalFieldProp> alive(dlg);
        QCOMPARE(dlg->objectName(), QStringLiteral("modalFieldProp"));
        const bool event = type == Enums::FT_Event;
        // The event controls exist in the dialog of every type and are only hidden for the others.
        // isHidden() is used because isVisible() is false for all of them until the dialog is
        // shown.
        for (const char* name : {"labelRepeat", "boxRepeat", "labelRemind", "spinRemind", "boxRemindUnit",
                 "labelActual", "spinActual", "boxActualUnit"})
            QCOMPARE(!dlg->findChild<QWidget*>(name)->isHidden(), event);
        QVERIFY(dlg->findChild<QWidget*>("boxNumberResult")->isHidden());
        QVERIFY(dlg->findChild<QWidget*>("labelNumberResult")->isHidden());
        if (event) {
            // The combo boxes must show the entries that belong to the numbers set above: repeat 2
            // is monthly, remind unit 0 minutes and actual unit 2 days.
            QCOMPARE(dlg->findChild<QComboBox*>("boxRepeat")->currentText(), QStringLiteral("monthly"));
            QCOMPARE(dlg->findChild<QComboBox*>("boxRemindUnit")->currentText(), QStringLiteral("minutes"));
            QCOMPARE(dlg->findChild<QComboBox*>("boxActualUnit")->currentText(), QStringLiteral("days"));
        }
        dlg->show();
        const PropRun run = save(dlg);
        QVERIFY(run.emitted);
        QCOMPARE(run.recId, 7);
        QCOMPARE(run.type, type);
        QCOMPARE(run.seq, 3);
        QCOMPARE(run.hash, expected);
        // A deferred delete normally waits for the event loop to run. Sending it by hand lets the
        // next line check the result at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive); // deletes itself when closed
    }

    // Out-of-range numbers are pulled to the nearest limit: 0 becomes 1 and 150 becomes 99. A
    // repeat of 7 and a unit of 9 have no entry in their boxes and fall back to 0.
    void eventRangesAndUnknownRepeat()
    {
        omEventField f("E", "");
        f.actual = 0;
        f.remindIn = 150;
        f.repeat = 7;
        f.actualUnit = 9;
        auto* dlg = new modalFieldProp(nullptr, 1, 2, &f);
        const PropRun run = save(dlg);
        QCOMPARE(run.hash.value("actual"), QStringLiteral("1"));
        QCOMPARE(run.hash.value("remindIn"), QStringLiteral("99"));
        QCOMPARE(run.hash.value("repeat"), QStringLiteral("0"));
        QCOMPARE(run.hash.value("actualUnit"), QStringLiteral("0"));
    }

    // A new repeat mode carries the date converted to its form (today is
    // 10 February 2024); an unchanged mode carries no date.
    void repeatChangeCarriesDate_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("to");
        // "-" stands for a hash without the key, which differs from an empty date that is sent.
        QTest::addColumn<QString>("eventDate"); // "-" none sent
        QTest::newRow("unchanged") << 0 << "05.03.2024" << 0 << "-";
        QTest::newRow("once to monthly") << 0 << "05.03.2024" << 2 << "5";
        QTest::newRow("once to yearly") << 0 << "05.03.2024" << 3 << "5.3";
        // The 5th of February has already passed on 10 February 2024, so the next 5th is in March.
        QTest::newRow("monthly to once") << 2 << "5" << 0 << "05.03.2024";
        // 29 February still lies ahead, and 2024 is a leap year, so the date exists in the current
        // year.
        QTest::newRow("yearly to once") << 3 << "29.2" << 0 << "29.02.2024";
        // A daily event has no date, so the change sends an empty one to clear what was stored.
        QTest::newRow("to daily") << 3 << "29.2" << 1 << "";
    }
    void repeatChangeCarriesDate()
    {
        QFETCH(int, from);
        QFETCH(QString, date);
        QFETCH(int, to);
        QFETCH(QString, eventDate);
        omEventField f("E", "");
        f.repeat = from;
        f.date = date;
        auto* dlg = new modalFieldProp(nullptr, 1, 2, &f);
        auto* box = dlg->findChild<QComboBox*>("boxRepeat");
        // The entries are looked up by the repeat number they carry as data, so the test does not
        // depend on their order.
        box->setCurrentIndex(box->findData(to));
        const PropRun run = save(dlg);
        QCOMPARE(run.hash.value("repeat"), QString::number(to));
        // The presence of the key is checked apart from its value, because value() returns an
        // empty string for an absent key as well as for an empty date.
        QCOMPARE(run.hash.contains("eventDate"), eventDate != "-");
        if (eventDate != "-")
            QCOMPARE(run.hash.value("eventDate"), eventDate);
    }

    // "||;" separates values in the program's own text format, so a header containing it must not
    // leave the dialog. The input turns pink, nothing is emitted and the dialog stays open for
    // another try.
    void headerWithDelimiterIsRefused()
    {
        omStringField f("", "");
        auto* dlg = new modalFieldProp(nullptr, 1, 2, &f);
        dlg->show();
        auto* header = dlg->findChild<QLineEdit*>("editHeader");
        header->setText("a||;b");
        const PropRun run = save(dlg);
        QVERIFY(!run.emitted);
        QVERIFY(FieldTestEnv::isPink(header));
        QVERIFY(dlg->isVisible());
        // The refused save left the dialog open, so it is closed here through Cancel.
        QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Cancel"), Qt::LeftButton);
    }

    void cancelSendsNothing()
    {
        omStringField f("H", "");
        auto* dlg = new modalFieldProp(nullptr, 1, 2, &f);
        bool emitted = false;
        connect(dlg, &modalFieldProp::SaveProp, [&] { emitted = true; });
        // The header is changed first, so that Cancel has something to throw away.
        dlg->findChild<QLineEdit*>("editHeader")->setText("changed");
        QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Cancel"), Qt::LeftButton);
        QVERIFY(!emitted);
    }

    // The colour line: "#" and three digits doubles them, a text that does not
    // parse keeps the last colour, clearing empties it.
    void colorLine()
    {
        QWidget parent;
        ctrlColor chooser(&parent);
        auto* line = chooser.findChild<QLineEdit*>("lineColor");
        QVERIFY(line);
        // The keys arrive one by one, so the colour is worked out again at each step. Three digits
        // a, 1, c double to aa, 11, cc.
        QTest::keyClicks(line, "#a1c");
        QCOMPARE(chooser.color, QStringLiteral("#aa11cc"));
        QVERIFY(line->styleSheet().contains("#aa11cc"));
        // The text is now "#a1c2", which is no colour, and the one from three digits stays.
        QTest::keyClicks(line, "2");
        QCOMPARE(chooser.color, QStringLiteral("#aa11cc"));
        // Two more digits make "#a1c22f", which has six and is taken as it stands.
        QTest::keyClicks(line, "2f");
        QCOMPARE(chooser.color, QStringLiteral("#a1c22f"));
        QTest::keyClicks(line, "0"); // a seventh digit cannot be typed
        QCOMPARE(line->text(), QStringLiteral("#a1c22f"));
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QCOMPARE(chooser.color, QString());
        // Without "#" the text is not read as a colour, and after the clearing above the last
        // colour is the empty one.
        QTest::keyClicks(line, "abc");
        QCOMPARE(chooser.color, QString());
        // "g" is no hex digit and "#" may not follow other characters, so neither key changes the
        // text.
        QTest::keyClicks(line, "g#"); // refused
        QCOMPARE(line->text(), QStringLiteral("abc"));
        chooser.SetColorOrClear(QColor("#ABCDEF"));
        QCOMPARE(line->text(), QStringLiteral("#abcdef"));
        QCOMPARE(chooser.color, QStringLiteral("#abcdef"));
        // An invalid QColor is the way to say "no colour": it empties both the line and the value.
        chooser.SetColorOrClear(QColor());
        QCOMPARE(line->text(), QString());
        QCOMPARE(chooser.color, QString());
    }

    void colorGrid()
    {
        QWidget parent;
        ctrlColor chooser(&parent);
        parent.show();
        // The picker is looked up only after this click, and must then be visible.
        QTest::mouseClick(chooser.findChild<QPushButton*>("obj_Color"), Qt::LeftButton);
        auto* picker = chooser.findChild<ctrlColorPicker*>();
        QVERIFY(picker && picker->isVisible());
        QCOMPARE(picker->size(), QSize(290, 146));
        auto* table = picker->findChild<QTableWidget*>("tableColor");
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(table->columnCount(), 12);
        // Opposite corners pin the grid down: this one has hue 308 and lightness 230, the cell
        // clicked below has hue 0 and lightness 175.
        QCOMPARE(table->item(5, 11)->background().color(), QColor::fromHsl(308, 255, 230));
        // The signal is emitted directly, so the test does not depend on where the cell lies on
        // screen.
        emit table->itemClicked(table->item(0, 0));
        const QString expected = QColor::fromHsl(0, 255, 175).name();
        QCOMPARE(chooser.color, expected);
        QCOMPARE(chooser.findChild<QLineEdit*>("lineColor")->text(), expected);
        QVERIFY(!picker->isVisible());
    }

    // The code-14 payload: the properties plus record, type and sequence, all
    // texts; the answer's error is shown, success reloads the detail.
    void payloadAndAnswers()
    {
        // The record, type and sequence go in as numbers and come out as strings. The bytes can be
        // compared whole because the keys are written in sorted order, whatever order the hash
        // had.
        const QByteArray payload = RecordEditing::FieldPropPayload(
            12, 8, 3, {{"name", "Call"}, {"color", ""}, {"repeat", "2"}, {"eventDate", "5"}});
        QCOMPARE(payload,
            QByteArray("{\"color\":\"\",\"eventDate\":\"5\",\"name\":\"Call\",\"recId\":\"12\","
                       "\"repeat\":\"2\",\"seq\":\"3\",\"type\":\"8\"}"));

        FakeRecordPage page;
        RecordEditing editing(&page, QString());
        page.loadedRecord = 12;
        page.fields.insert(0, new omStringField("Key", "Title"));
        page.fields.insert(3, new omEventField("Call", ""));
        // Record 11 is not the one loaded, and sequence 4 has no field; both calls return false
        // without opening a dialog.
        QVERIFY(!editing.OpenFieldProperties(11, 3));
        QVERIFY(!editing.OpenFieldProperties(12, 4));
        // OpenFieldProperties blocks until its dialog closes. The zero timer must be set before
        // that call, and it fires inside the dialog's own event loop.
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<modalFieldProp*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            dlg->findChild<QLineEdit*>("editHeader")->setText("Renamed");
            QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
        });
        // Sequence 0 is the key field, a String, which is why the request below has type "1".
        QVERIFY(editing.OpenFieldProperties(12, 0));
        QCOMPARE(page.requests.size(), 1);
        QCOMPARE(page.requests[0].first, int(Enums::RC_SetFieldProp));
        QCOMPARE(QJsonDocument::fromJson(page.requests[0].second).object(),
            QJsonObject({{"name", "Renamed"}, {"color", ""}, {"recId", "12"}, {"type", "1"}, {"seq", "0"}}));
        // Auto close is off while the dialog is open and on again afterwards. The two refused
        // calls left no entry here.
        QCOMPARE(page.autoClose, QList<bool>({false, true}));

        // The answer itself names neither record nor field; 12 and 0 must come from the request
        // that was sent before it.
        QVERIFY(editing.HandleAnswer(Enums::RC_SetFieldProp, "{\"type\":14,\"status\":0}"));
        QCOMPARE(page.propsSaved.size(), 1);
        QCOMPARE(page.propsSaved[0], qMakePair(12, 0));
        QCOMPARE(page.savedProps.value("name"), QStringLiteral("Renamed"));
        QVERIFY(editing.HandleAnswer(
            Enums::RC_SetFieldProp, "{\"type\":14,\"status\":1,\"error\":\"Db operation failed: x\"}"));
        QCOMPARE(page.host.messages, QStringList {"Db operation failed: x"});
        // The error was shown and not counted as a save, so the number of reported saves stays the
        // same.
        QCOMPARE(page.propsSaved.size(), 1);
        // An answer of a code that is not about editing is left for others, which the false result
        // tells the caller.
        QVERIFY(!editing.HandleAnswer(Enums::RC_LoadDetail, "x"));
    }

    // A screen reader names every input of the property dialogs by the
    // caption of its row, in the interface language: the field's caption
    // and colour, an Event's reminder inputs, the record's sort kind.
    void everyControlHasAName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("color");
        QTest::newRow("en") << "en"
                            << "Color";
        QTest::newRow("ru") << "ru" << QString::fromUtf8("Цвет");
    }
    void everyControlHasAName()
    {
        QFETCH(QString, language);
        QFETCH(QString, color);
        // Set up before any dialog exists, since the dialogs take their captions when they are
        // built.
        WholeText::WindowLook look(language);
        QStringList found;
        omStringField text("City", "");
        omEventField event("Call", "");
        for (omField* f : std::initializer_list<omField*> {&text, &event}) {
            auto* dlg = new modalFieldProp(nullptr, 1, 2, f);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg));
            // Each entry is a dialog's name followed by its unnamed inputs. When all have names
            // nothing follows the colon, and a failing comparison prints which inputs lack one.
            found << dlg->objectName() + QStringLiteral(": ") + AccessibleNames::unnamed(dlg).join(", ");
            QCOMPARE(AccessibleNames::nameOf(dlg->findChild<QWidget*>("lineColor")), color);
            // The dialog was never closed, so it has not deleted itself and is deleted here.
            delete dlg;
        }
        auto* record = new modalRecordProp(nullptr);
        record->show();
        QVERIFY(QTest::qWaitForWindowExposed(record));
        found << record->objectName() + QStringLiteral(": ") + AccessibleNames::unnamed(record).join(", ");
        delete record;
        QCOMPARE(found, QStringList({"modalFieldProp: ", "modalFieldProp: ", "modalRecordProp: "}));
    }

    // The sort box has no entries when nobody fills it, and Save then hands over an empty hash but
    // still emits once. Like the field dialog, this one deletes itself after closing.
    void recordProperties()
    {
        auto* dlg = new modalRecordProp(nullptr);
        QPointer<modalRecordProp> alive(dlg);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Record properties"));
        QCOMPARE(dlg->findChild<QComboBox*>("boxSortType")->count(), 0);
        QSignalSpy spy(dlg, &modalRecordProp::SaveProp);
        dlg->show();
        QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
        QVERIFY(spy[0][0].value<Props>().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
    }
};

// The moc output is included below because the class with Q_OBJECT is declared in this .cpp and
// not in a header.
QTEST_MAIN(FieldPropTest)
#include "tst_fieldprop.moc"
