#include "core/app/usefulFunctions.h"
#include "core/book/Enums.h"
#include "core/text/Translator.h"
#include "shell/book/RecordTemplateCatalogue.h"
#include "tests/support/ProcessServices.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The record template catalogue read from an ini file written by hand.
class TestShellTemplates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { services.setUp(); }

    void readsStoredTemplates()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("global.ini"));
        // Base64 of the UTF-8 JSON, worked out with python3's base64; the
        // empty element is skipped.
        const QByteArray stored = "eyJkYXRhIjpbeyJ0eXBlIjoxLCJoZWFkZXIiOiJOw6l2IDxiPiIsImNvbG9yIjoiIn0seyJ0eX"
                                  "BlIjo3LCJoZWFkZXIiOiJTY2FuIi"
                                  "wiY29sb3IiOiIifSx7InR5cGUiOjgsImhlYWRlciI6IiIsImNvbG9yIjoiIn1dfQ==";
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "[Templates]\nTemplates\\size=2\nTemplates\\1\\data=" + stored + "\nTemplates\\2\\data=\n");
        file.close();

        RecordTemplateCatalogue catalogue;
        catalogue.read(ini);
        const QString json = QString::fromUtf8(
            R"({"data":[{"type":1,"header":"Név <b>","color":""},{"type":7,"header":"Scan","color":""},{"type":8,"header":"","color":""}]})");
        QCOMPARE(catalogue.texts, QStringList {json});
        // A File field is no template field; a header is escaped, an empty
        // one leaves the type alone.
        QCOMPARE(catalogue.descriptions, QStringList {QStringLiteral("Név &lt;b&gt; String<br/>Event")});
        QCOMPARE(catalogue.icons.size(), 1);

        // Each icon shows the types kept, the plain one a single text field.
        auto same = [](const QIcon& icon, const QPixmap& expected) {
            return !expected.isNull() && icon.pixmap(expected.size()).toImage() == expected.toImage();
        };
        QVERIFY(same(catalogue.icons.first(),
            services.useful().MakeTemplateIcon({Enums::FT_String, Enums::FT_Event})));
        QVERIFY(!same(catalogue.icons.first(), services.useful().MakeTemplateIcon({Enums::FT_String})));
        QVERIFY(same(catalogue.plainIcon, services.useful().MakeTemplateIcon({Enums::FT_String})));
    }

    void noFileNoTemplates()
    {
        RecordTemplateCatalogue catalogue;
        catalogue.read(QStringLiteral("/nonexistent/global.ini"));
        QVERIFY(catalogue.texts.isEmpty());
        QVERIFY(catalogue.descriptions.isEmpty());
        QVERIFY(catalogue.icons.isEmpty());
        QVERIFY(!catalogue.plainIcon.isNull());
    }

private:
    ProcessServices services;
};

QTEST_MAIN(TestShellTemplates)
#include "tst_shell_templates.moc"
