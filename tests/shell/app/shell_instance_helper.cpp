// Runs the program with the application folder of argv[1]. Reports on
// stdout: "ready" once the window is initialised, "shown" whenever the main
// window is shown, "hidden" whenever it is hidden and "state <n>" when its
// window state changes to n.
// Lines on stdin: "hide" hides the window, "maximize" maximises it, "quit" chooses
// Exit, "click <object name>" clicks that tool button, "open <book>" clicks
// that book's button, "msg <text>" shows a warning box, "progress <title>"
// lays the progress overlay over the window, "child <file>" starts a
// program as "Open" does, which writes what it got of QT_XCB_GL_INTEGRATION
// ("unset" for nothing) into the file.
// With KB_HELPER_ANSWER_BOXES set, every modal box, from the start on, is
// reported as "box <text>" and closed.
#include "shell/app/AppMain.h"
#include "shell/window/MainWindow.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/QuietNews.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {
class ShowReporter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            std::printf("shown\n");
            std::fflush(stdout);
        } else if (event->type() == QEvent::Hide) {
            std::printf("hidden\n");
            std::fflush(stdout);
        } else if (event->type() == QEvent::WindowStateChange) {
            std::printf("state %d\n", int(static_cast<QWidget*>(watched)->windowState()));
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }
};
// Runs as the application object is made, before anything can show a box.
void answerBoxes()
{
    if (qEnvironmentVariableIsEmpty("KB_HELPER_ANSWER_BOXES"))
        return;
    auto* answerer = new ModalAnswerer(QDialogButtonBox::Ok, QCoreApplication::instance());
    answerer->setHandler([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        std::printf("box %s\n", (box ? box->text() : w->windowTitle()).toUtf8().constData());
        std::fflush(stdout);
    });
}
Q_COREAPP_STARTUP_FUNCTION(answerBoxes)

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QuietNews::SeedStoredPage(folder + QStringLiteral("/KestBook1_0.ini"));
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    int count = int(args.size()) - 1;

    ShowReporter reporter;
    return RunKestBook(count, args.data(), folder, [&reporter](MainWindow& window) {
        window.installEventFilter(&reporter);
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
        QObject::connect(input, &QSocketNotifier::activated, &window, [&window, input]() {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            for (const QByteArray& raw : QByteArray(buffer, int(n)).split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                const QString arg = line.section(QLatin1Char(' '), 1);
                if (line == QLatin1String("hide"))
                    window.hide();
                else if (line == QLatin1String("maximize"))
                    window.showMaximized();
                else if (line == QLatin1String("quit"))
                    QMetaObject::invokeMethod(&window, "appQuit", Qt::QueuedConnection);
                else if (line.startsWith(QLatin1String("click ")))
                    if (auto* b = window.findChild<QToolButton*>(arg))
                        b->click();
                if (line.startsWith(QLatin1String("open "))) {
                    for (QToolButton* b : window.findChildren<QToolButton*>(QStringLiteral("tool_")))
                        if (b->text() == arg)
                            b->click();
                }
                if (line.startsWith(QLatin1String("progress "))) {
                    window.ShowProgress(true, false, false);
                    window.SetProgressTitle(arg);
                }
                if (line.startsWith(QLatin1String("child ")))
                    QProcess::startDetached(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"),
                            QStringLiteral("printf %s \"${QT_XCB_GL_INTEGRATION-unset}\" > \"$0.part\" && "
                                           "mv \"$0.part\" \"$0\""),
                            arg});
                if (line.startsWith(QLatin1String("msg ")))
                    QTimer::singleShot(
                        0, &window, [&window, arg]() { window.msgBox(arg, Enums::MT_Warning); });
            }
        });
        std::printf("ready\n");
        std::fflush(stdout);
    });
}
