/*
 * Checks how field objects come into being: omField::createField makes one from a type number or
 * as a copy of a given field, and both forms must agree on the class a type gets. The expected
 * defaults of a new Event are parsed at run time out of the SQL schema, so a changed column
 * default fails here until the class follows. The remaining tests fill a field, copy or assign it,
 * and look at what came across.
 */
#include <QtTest>

#include "fieldeditors/fields/omField.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <memory>

class FieldObjectsTest : public QObject
{
    Q_OBJECT
private slots:
    void createField_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("made");
        for (int t : {1, 2, 3, 4, 5, 6, 8})
            QTest::newRow(qPrintable(QString::number(t))) << t << true;
        for (int t : {7, 0, 9, -1})
            QTest::newRow(qPrintable(QString::number(t))) << t << false;
    }

    // Every kind is made with its own type and empty texts; File and values
    // outside the types give nothing, and the copying form agrees.
    void createField()
    {
        QFETCH(int, type);
        QFETCH(bool, made);
        std::unique_ptr<omField> f(omField::createField(Enums::FieldType(type)));
        QCOMPARE(f != nullptr, made);
        // The probe is a plain omField with only its type number changed, so the copying form has
        // to pick the class by that number: FT_Number must give an omNumberField although the
        // probe is none.
        omField probe;
        probe.type = type;
        std::unique_ptr<omField> copy(omField::createField(&probe));
        QCOMPARE(copy != nullptr, made);
        // Both pointers were compared with the same flag, so a null f means a null copy too, and
        // the lines below may dereference both.
        if (!f)
            return;
        QCOMPARE(f->type, type);
        QVERIFY(f->header.isEmpty() && f->value.isEmpty() && f->color.isEmpty());
        QVERIFY(f->parent() == nullptr);
        // Number and Event objects report this class name as well, having no meta-object of their
        // own, so the checks below tell the kinds apart with dynamic_cast.
        QCOMPARE(QString(f->metaObject()->className()), QStringLiteral("omField"));
        QCOMPARE(copy->type, type);
        QCOMPARE(dynamic_cast<omNumberField*>(f.get()) != nullptr, type == Enums::FT_Number);
        QCOMPARE(dynamic_cast<omEventField*>(f.get()) != nullptr, type == Enums::FT_Event);
        QCOMPARE(dynamic_cast<omNumberField*>(copy.get()) != nullptr, type == Enums::FT_Number);
        QCOMPARE(dynamic_cast<omEventField*>(copy.get()) != nullptr, type == Enums::FT_Event);
    }

    // A new Event holds what a stored Event row holds before anything is set
    // in it: the column defaults of the book's Event table, read from the
    // reference schema.
    void newEventHoldsTheStoredDefaults()
    {
        QFile schema(TestPaths::data(QStringLiteral("storage/book_schema.sql")));
        QVERIFY(schema.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(schema.readAll());
        const int table = text.indexOf(QLatin1String("tEvent ("));
        QVERIFY(table >= 0);
        // The cut runs from the table name to the next semicolon, which keeps the columns of later
        // tables out of the hash.
        const QString columns = text.mid(table, text.indexOf(QLatin1Char(';'), table) - table);
        QHash<QString, QString> defaults;
        // A column "x INTEGER DEFAULT -1" yields x with the text -1, and "y TEXT DEFAULT 'a'"
        // yields y with 'a', quotes kept. Hence the text members below are put in quotes before
        // comparing.
        QRegularExpressionMatchIterator it
            = QRegularExpression(QStringLiteral("(\\w+) (?:INTEGER|TEXT) DEFAULT ('[^']*'|-?\\d+)"))
                  .globalMatch(columns);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            defaults.insert(m.captured(1), m.captured(2));
        }

        std::unique_ptr<omField> made(omField::createField(Enums::FT_Event));
        auto* ev = dynamic_cast<omEventField*>(made.get());
        QVERIFY(ev);
        const QHash<QString, QString> held {
            {QStringLiteral("value"), QLatin1Char('\'') + ev->value + QLatin1Char('\'')},
            {QStringLiteral("color"), QLatin1Char('\'') + ev->color + QLatin1Char('\'')},
            {QStringLiteral("eventDate"), QLatin1Char('\'') + ev->date + QLatin1Char('\'')},
            {QStringLiteral("eventTime"), QLatin1Char('\'') + ev->time + QLatin1Char('\'')},
            {QStringLiteral("repeat"), QString::number(ev->repeat)},
            {QStringLiteral("state"), QString::number(ev->state)},
            {QStringLiteral("remindIn"), QString::number(ev->remindIn)},
            {QStringLiteral("remindInUnit"), QString::number(ev->remindInUnit)},
            {QStringLiteral("actual"), QString::number(ev->actual)},
            {QStringLiteral("actualUnit"), QString::number(ev->actualUnit)}};
        // A column not found in the schema gives an empty default, which no held text equals: a
        // number has at least one digit, a text member its two quotes.
        for (auto c = held.cbegin(); c != held.cend(); ++c)
            QCOMPARE(qMakePair(c.key(), c.value()), qMakePair(c.key(), defaults.value(c.key())));
    }

    // Copies carry the base texts and every member of the kind, and are new
    // objects without parent or object name.
    void copyCarriesKindMembers()
    {
        // Declared before ev so that it is destroyed after it; the other way round it would delete
        // its child ev, which lives on the stack.
        QObject owner;
        omEventField ev("When", "Dentist");
        ev.setParent(&owner);
        ev.setObjectName("named");
        ev.color = "#12ab34";
        ev.date = "3.7";
        ev.time = "09:30";
        ev.state = 0;
        ev.repeat = 3;
        ev.remindIn = 15;
        ev.remindInUnit = 2;
        ev.actual = 40;
        ev.actualUnit = 0;
        std::unique_ptr<omField> c(omField::createField(&ev));
        ev.setParent(nullptr);
        auto* ce = dynamic_cast<omEventField*>(c.get());
        QVERIFY(ce);
        QVERIFY(ce != &ev);
        QVERIFY(ce->parent() == nullptr);
        QVERIFY(ce->objectName().isEmpty());
        QCOMPARE(ce->header, QStringLiteral("When"));
        QCOMPARE(ce->value, QStringLiteral("Dentist"));
        QCOMPARE(ce->color, QStringLiteral("#12ab34"));
        QCOMPARE(ce->date, QStringLiteral("3.7"));
        QCOMPARE(ce->time, QStringLiteral("09:30"));
        QCOMPARE(QList<int>() << ce->state << ce->repeat << ce->remindIn << ce->remindInUnit << ce->actual
                              << ce->actualUnit,
            QList<int>() << 0 << 3 << 15 << 2 << 40 << 0);

        omNumberField num("Sum", "12,5");
        num.result = 2;
        std::unique_ptr<omField> cn(omField::createField(&num));
        QCOMPARE(dynamic_cast<omNumberField*>(cn.get())->result, 2);
        QCOMPARE(cn->value, QStringLiteral("12,5"));

        // Assignment copies the four base members and nothing of the QObject.
        omField target;
        target.setObjectName("kept");
        // QObject itself cannot be assigned, so this runs omField's own operator. The target stays
        // a plain omField even though its type now says FT_Number.
        target = num;
        QCOMPARE(target.type, int(Enums::FT_Number));
        QCOMPARE(target.header, QStringLiteral("Sum"));
        QCOMPARE(target.objectName(), QStringLiteral("kept"));
    }

    void createFieldOfNullOrFile()
    {
        QVERIFY(omField::createField(static_cast<const omField*>(nullptr)) == nullptr);
        omField file("f", "x", "");
        file.type = Enums::FT_File;
        QVERIFY(omField::createField(&file) == nullptr);
    }
};

// Starts a QCoreApplication only, so no widget may be created in these tests. The moc include
// below is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(FieldObjectsTest)
#include "tst_fields.moc"
