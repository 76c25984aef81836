#include <QtTest>

#include "core/book/Enums.h"

class TestEnums : public QObject
{
    Q_OBJECT
private slots:
    void wireValues()
    {
        // Values travel in files and frames; they must never move.
        QCOMPARE(int(Enums::FT_Event), 8);
        QCOMPARE(int(Enums::RC_DeleteFileInEncryptedDb), 23);
        QCOMPARE(int(Enums::RC_Confirm), 110);
        QCOMPARE(int(Enums::MT_Alert), 4);
        QCOMPARE(int(Enums::WT_None), -1);
    }
};

QTEST_GUILESS_MAIN(TestEnums)
#include "tst_enums.moc"
