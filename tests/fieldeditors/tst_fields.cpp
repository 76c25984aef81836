/*
 * Checks which type numbers omField::createField turns into an object, one data row per number: 7,
 * 0, 9 and -1 must give null, the others a field of that type with empty texts. Fields built
 * directly must have type -1.
 */
#include <QtTest>

#include "fieldeditors/omField.h"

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

    void createField()
    {
        QFETCH(int, type);
        QFETCH(bool, made);
        omField* f = omField::createField(Enums::FieldType(type));
        QCOMPARE(f != nullptr, made);
        if (f) {
            QCOMPARE(f->type, type);
            QVERIFY(f->header.isEmpty() && f->value.isEmpty() && f->color.isEmpty());
            QVERIFY(f->parent() == nullptr);
            omField copy(*f);
            QCOMPARE(copy.type, type);
        }
        // The field has no parent that would delete it, so the test does; in the null rows this
        // does nothing.
        delete f;
        omField plain;
        QCOMPARE(plain.type, -1);
        omField texts("h", "v", "#ff0000");
        QCOMPARE(texts.type, -1);
        QCOMPARE(texts.color, QStringLiteral("#ff0000"));
    }

};

QTEST_GUILESS_MAIN(FieldObjectsTest)
#include "tst_fields.moc"
