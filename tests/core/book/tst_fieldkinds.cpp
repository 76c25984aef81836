#include "core/book/FieldKinds.h"
#include "core/text/Str2.h"
#include "tests/support/ProcessServices.h"

#include <QFile>
#include <QSet>
#include <QtTest>

// The table of field kinds: every kind is described in full, and the orders
// that books store keep their values.
class TestFieldKinds : public QObject
{
    Q_OBJECT

    ProcessServices services;

private slots:
    void initTestCase() { services.setUp(ProcessServices::Translation); }
    void cleanupTestCase() { services.reset(); }

    void everyKindHasEveryColumn_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < FieldKinds::all().size(); ++i)
            QTest::newRow(FieldKinds::all().at(i).nameKey) << i;
    }
    void everyKindHasEveryColumn()
    {
        QFETCH(int, index);
        const FieldKind& kind = FieldKinds::all().at(index);
        QCOMPARE(FieldKinds::of(kind.type), &kind);

        const QString key = QString::fromLatin1(kind.nameKey);
        QVERIFY(!key.isEmpty());
        // The toolbox shows the name, and the drop reads it back: a text of
        // the translation tables, translated into Russian.
        if (kind.inToolbox)
            QVERIFY(services.translator().Tr(key, QStringLiteral("ru")) != key);
        QCOMPARE(Str2::FieldType(kind.type), key);

        const QString table = QString::fromLatin1(kind.table);
        QCOMPARE(table.isEmpty(), kind.tableOrder < 0);
        QCOMPARE(FieldKinds::table(kind.type), table);

        QVERIFY(kind.templateRowHeight > 0);
        QVERIFY2(QFile::exists(QString::fromLatin1(kind.icon)), kind.icon);
        // A kind without a table has no value of its own to drop into a record.
        QVERIFY(!kind.inToolbox || !table.isEmpty());
    }

    // Every enumerator once, in ascending order, with the values stored in
    // books and sent to peers.
    void kindsAreTheEnumeratorsInOrder()
    {
        QVector<int> types;
        for (const FieldKind& kind : FieldKinds::all())
            types << kind.type;
        QCOMPARE(types, QVector<int>({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(int(Enums::FT_String), 1);
        QCOMPARE(int(Enums::FT_Event), 8);
        QVERIFY(!FieldKinds::of(0));
        QVERIFY(!FieldKinds::of(9));
        QCOMPARE(FieldKinds::name(9), QStringLiteral("?"));
        QVERIFY(FieldKinds::table(0).isEmpty());
    }

    // The schema creates the field tables in this order, which every book
    // keeps; the table places are distinct and leave no gap.
    void tablesKeepTheSchemaOrder()
    {
        QStringList tables;
        for (Enums::FieldType type : FieldKinds::typesInTableOrder())
            tables << FieldKinds::table(type);
        QCOMPARE(
            tables, QStringList({"tString", "tText", "tNumber", "tLink", "tDateTime", "tTags", "tEvent"}));
        QSet<int> places;
        for (const FieldKind& kind : FieldKinds::all())
            if (kind.tableOrder >= 0)
                places << kind.tableOrder;
        QCOMPARE(places.size(), tables.size());
        for (int i = 0; i < tables.size(); ++i)
            QVERIFY(places.contains(i));
    }
};

QTEST_GUILESS_MAIN(TestFieldKinds)
#include "tst_fieldkinds.moc"
