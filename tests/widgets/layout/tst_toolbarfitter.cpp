// Fitting a row of tool buttons into its width: extra width first, then the
// texts (as tool tips), every button whole and inside the row.
#include "core/app/usefulFunctions.h"
#include "tests/support/ProcessServices.h"
#include "widgets/layout/ToolbarFitter.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
const QSize IconSize(32, 32);

// A holder with a row of three buttons and a filler, as the pages lay out
// their command rows.
struct Row
{
    QWidget holder;
    QHBoxLayout* row = nullptr;
    QList<QToolButton*> buttons;

    explicit Row(const QStringList& texts)
    {
        auto* outer = new QVBoxLayout(&holder);
        outer->setContentsMargins(6, 6, 6, 6);
        // Like a page in a window that never widens for its content.
        outer->setSizeConstraint(QLayout::SetNoConstraint);
        row = new QHBoxLayout;
        row->setSpacing(0);
        outer->addLayout(row);
        outer->addStretch(1);
        QPixmap icon(IconSize);
        icon.fill(Qt::darkBlue);
        for (const QString& text : texts) {
            auto* b = new QToolButton(&holder);
            b->setText(text);
            b->setIcon(QIcon(icon));
            row->addWidget(b);
            buttons << b;
        }
        row->addWidget(new QWidget(&holder), 1);
    }
    // The width the holder gives the row.
    int rowWidth() const { return holder.width() - 12; }
};
} // namespace

class TestToolbarFitter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        services.setUp(ProcessServices::Utilities);
        useful = &services.useful();
    }
    void cleanupTestCase() { services.reset(); }

    void stagesByWidth_data();
    void stagesByWidth();
    void followsHolderWidth();
    void hiddenButtonTakesNoRoom();
    void wishGoesBeforeTexts();
    void repeatedFitsKeepWidths();

private:
    ProcessServices services;
    usefulFunctions* useful = nullptr;
};

void TestToolbarFitter::stagesByWidth_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("style");
    QTest::newRow("en, under icon") << QStringList {"Create", "Import", "Password"}
                                    << int(Qt::ToolButtonTextUnderIcon);
    QTest::newRow("ru, under icon") << QStringList {"Создать", "Импорт", "Пароль"}
                                    << int(Qt::ToolButtonTextUnderIcon);
    QTest::newRow("ru, beside icon") << QStringList {"Создать", "Импорт", "Пароль"}
                                     << int(Qt::ToolButtonTextBesideIcon);
    QTest::newRow("text only") << QStringList {"Create", "Import", "Password"} << int(Qt::ToolButtonTextOnly);
}

// Each stage holds down to the width it needs and gives way one pixel below;
// at every stage the laid-out buttons are whole, and only texts that are not
// shown become tool tips.
void TestToolbarFitter::stagesByWidth()
{
    QFETCH(QStringList, texts);
    QFETCH(int, style);
    Row r(texts);
    ToolbarFitter fitter(useful, nullptr);
    fitter.setRow(r.row, r.buttons);
    fitter.setLook(Qt::ToolButtonStyle(style), IconSize);

    QCOMPARE(fitter.fit(100000), ToolbarFitter::Widened);
    const int widened = fitter.neededWidth();
    QCOMPARE(fitter.fit(widened), ToolbarFitter::Widened);
    QCOMPARE(fitter.fit(widened - 1), ToolbarFitter::Plain);
    const int plain = fitter.neededWidth();
    QVERIFY(plain < widened);
    QCOMPARE(fitter.fit(plain), ToolbarFitter::Plain);
    QCOMPARE(fitter.fit(plain - 1), ToolbarFitter::IconsOnly);
    const int iconsOnly = fitter.neededWidth();
    QVERIFY(iconsOnly < plain);

    const struct
    {
        int width;
        ToolbarFitter::Fit fit;
    } stages[] = {{widened, ToolbarFitter::Widened}, {plain, ToolbarFitter::Plain},
        {iconsOnly, ToolbarFitter::IconsOnly}};
    r.holder.show();
    for (const auto& stage : stages) {
        r.holder.resize(stage.width + 12, 200);
        QCOMPARE(fitter.fit(r.rowWidth()), stage.fit);
        r.row->activate();
        int right = 0;
        for (QToolButton* b : r.buttons) {
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
            QVERIFY(b->x() >= right);
            right = b->x() + b->width();
            const bool textsGone = stage.fit == ToolbarFitter::IconsOnly;
            QCOMPARE(b->toolButtonStyle(), textsGone ? Qt::ToolButtonIconOnly : Qt::ToolButtonStyle(style));
            QCOMPARE(b->toolTip(), textsGone ? b->text() : QString());
            QCOMPARE(b->minimumWidth() > b->sizeHint().width(), stage.fit == ToolbarFitter::Widened);
        }
        QVERIFY(right <= r.rowWidth() + 6);
    }
}

void TestToolbarFitter::followsHolderWidth()
{
    Row r({"Create", "Import", "Password"});
    ToolbarFitter fitter(useful, nullptr);
    fitter.setRow(r.row, r.buttons);
    fitter.setLook(Qt::ToolButtonTextUnderIcon, IconSize);
    fitter.follow(&r.holder);
    r.holder.resize(1000, 200);
    r.holder.show();
    QTRY_COMPARE(fitter.fitted(), ToolbarFitter::Widened);

    r.holder.resize(60, 200);
    QCOMPARE(fitter.fitted(), ToolbarFitter::IconsOnly);
    QCOMPARE(r.buttons.at(2)->toolTip(), QStringLiteral("Password"));
    // Room again: the texts come back.
    r.holder.resize(1000, 200);
    QCOMPARE(fitter.fitted(), ToolbarFitter::Widened);
    QCOMPARE(r.buttons.at(2)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(r.buttons.at(2)->toolTip().isEmpty());
    // A height change alone leaves the fit alone.
    fitter.fit(1);
    r.holder.resize(1000, 300);
    QCOMPARE(fitter.fitted(), ToolbarFitter::IconsOnly);
}

// A hidden button leaves its room to the others, and takes it back when it
// shows again.
void TestToolbarFitter::hiddenButtonTakesNoRoom()
{
    Row r({"Edit", "Clean", "Password"});
    ToolbarFitter fitter(useful, nullptr);
    fitter.setRow(r.row, r.buttons);
    fitter.setLook(Qt::ToolButtonTextUnderIcon, IconSize);
    fitter.fit(100000);
    fitter.fit(fitter.neededWidth() - 1);
    const int plain = fitter.neededWidth();
    fitter.follow(&r.holder);
    r.holder.show();
    r.holder.resize(plain - 1 + 12, 200);
    QTRY_COMPARE(fitter.fitted(), ToolbarFitter::IconsOnly);

    r.buttons.at(2)->hide();
    QVERIFY(fitter.fitted() != ToolbarFitter::IconsOnly);
    QCOMPARE(r.buttons.at(0)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    r.buttons.at(2)->show();
    QCOMPARE(fitter.fitted(), ToolbarFitter::IconsOnly);
    QCOMPARE(r.buttons.at(0)->toolTip(), QStringLiteral("Edit"));
}

// A title beside the buttons takes the extra width, never their texts.
void TestToolbarFitter::wishGoesBeforeTexts()
{
    Row r({"Control", "Events", "Tools"});
    ToolbarFitter fitter(useful, nullptr);
    fitter.setRow(r.row, r.buttons);
    fitter.setLook(Qt::ToolButtonTextUnderIcon, IconSize);
    fitter.fit(100000);
    const int widened = fitter.neededWidth();
    fitter.fit(widened - 1);
    const int plain = fitter.neededWidth();

    QCOMPARE(fitter.fit(widened + 50, 40), ToolbarFitter::Widened);
    QCOMPARE(fitter.fit(widened + 50, 60), ToolbarFitter::Plain);
    QCOMPARE(fitter.fit(plain + 10, 100000, 10), ToolbarFitter::Plain);
    QCOMPARE(fitter.fit(plain + 10, 100000, 11), ToolbarFitter::IconsOnly);
}

// Minimum widths grow from the measured widths: fitting again and again, or
// after the texts were dropped, gives the same widths.
void TestToolbarFitter::repeatedFitsKeepWidths()
{
    Row r({"Create", "Import", "Password"});
    ToolbarFitter fitter(useful, nullptr);
    fitter.setRow(r.row, r.buttons);
    fitter.setLook(Qt::ToolButtonTextUnderIcon, IconSize);
    fitter.fit(100000);
    QList<int> widths;
    for (QToolButton* b : r.buttons)
        widths << b->minimumWidth();
    for (int i = 0; i < 3; ++i)
        fitter.fit(100000);
    fitter.fit(1);
    fitter.fit(100000);
    for (int i = 0; i < r.buttons.size(); ++i)
        QCOMPARE(r.buttons.at(i)->minimumWidth(), widths.at(i));
}

QTEST_MAIN(TestToolbarFitter)
#include "tst_toolbarfitter.moc"
