/*
 * Builds the main window's toolbar and keeps its buttons fitted to the window's width. build
 * creates the widgets, connects their clicks to this class's signals and ends with a first
 * fitting; later fittings come through fit, which also runs whenever the title's text changes. The
 * fitting itself is left to a ToolbarFitter, which gets the buttons, the look from the settings
 * and the room wanted for the title. fit needs a built bar, while showWork and showWorkInfo do
 * nothing before build.
 */
#include "shell/window/WindowToolbar.h"

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "shell/window/TitleLabel.h"
#include "shell/window/ctrlPopupWorkInfo.h"
#include "widgets/layout/ToolbarFitter.h"
#include "widgets/style/WidgetStyler.h"

#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace {
usefulFunctions* uf()
{
    return usefulFunctions::s_pInstance;
}

// Dynamic property that holds the resource path of a button's icon; showWork writes the same name
// when it changes the icon.
const char* IconSource = "iconSource";
} // namespace

WindowToolbar::WindowToolbar(QMainWindow* window, const Settings& settings)
    : QObject(window)
    , window(window)
    , settings(settings)
{
}

QMenu* WindowToolbar::toolsMenu(QWidget* button)
{
    // Owned by the button, so the menu goes with the old bar on a rebuild. The actions are
    // children of the menu and only forward to signals.
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("menu_Tools"));
    menu->addAction(Translator::T(QStringLiteral("Settings")), this, &WindowToolbar::settingsChosen);
    menu->addAction(Translator::T(QStringLiteral("Help")), this, &WindowToolbar::helpChosen);
    menu->addAction(Translator::T(QStringLiteral("About")), this, &WindowToolbar::aboutChosen);
    menu->addSeparator();
    menu->addAction(Translator::T(QStringLiteral("Exit")), this, &WindowToolbar::exitChosen);
    return menu;
}

QList<QToolButton*> WindowToolbar::buttons() const
{
    // Just the buttons; the title is not part of the row and enters the fitting as a width of its
    // own. The pointers are valid only after build.
    return {btnControl, btnSettings, btnEvents, btnWork};
}

void WindowToolbar::build()
{
    if (mainToolBar) {
        window->removeToolBar(mainToolBar);
        // Deleting the bar also deletes its child buttons, title and Tools menu. Pointers that
        // callers took from the accessors before a rebuild are dead afterwards, and connections
        // made to the old widgets are gone.
        delete mainToolBar;
        mainToolBar = nullptr;
    }
    const auto style = Qt::ToolButtonStyle(settings.toolButtonStyle);
    const QSize iconSize = settings.iconSize;

    mainToolBar = new QToolBar(window);
    mainToolBar->setObjectName(QStringLiteral("toolBar"));
    mainToolBar->setMovable(false);
    mainToolBar->setToolButtonStyle(style);
    mainToolBar->setIconSize(iconSize);
    mainToolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Makes a button as a child of the bar, without adding it, so the order of the addWidget calls
    // below decides the places. An empty icon or source is skipped: Control gets an icon but no
    // source, Network a source but no icon.
    auto makeButton = [&](const char* name, const char* text, const QString& icon, const QString& source,
                          bool checkable) {
        auto* b = new QToolButton(mainToolBar);
        b->setObjectName(QLatin1String(name));
        b->setText(Translator::T(QLatin1String(text)));
        if (!icon.isEmpty())
            b->setIcon(QIcon(icon));
        if (!source.isEmpty())
            b->setProperty(IconSource, source);
        b->setCheckable(checkable);
        b->setToolButtonStyle(style);
        b->setIconSize(iconSize);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        return b;
    };

    btnControl
        = makeButton("btn_Control", "Control", QStringLiteral(":/ctrl/img/ctrl/books.png"), QString(), true);
    connect(btnControl, &QToolButton::clicked, this, &WindowToolbar::controlClicked);
    btnControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    btnControl->adjustSize();
    mainToolBar->addWidget(btnControl);
    // The bar's height comes from Control's natural height: a button of 30 px gives a bar of 36
    // px. Only then does the button get the policy that lets it fill the bar.
    mainToolBar->setFixedHeight(btnControl->height() + 6);
    btnControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    const QString bell = QStringLiteral(":/field/img/field/field_bell.png");
    btnEvents = makeButton("btn_Events", "Events", bell, bell, true);
    connect(btnEvents, &QToolButton::clicked, this, &WindowToolbar::eventsClicked);
    mainToolBar->addWidget(btnEvents);
    btnEvents->setEnabled(false);

    // Book names are shown as they are, never as markup, and elided.
    titleLabel = new TitleLabel(mainToolBar);
    titleLabel->setObjectName(QStringLiteral("btn_Up"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; } "));
    titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleLabel->setFixedHeight(btnControl->height());
    // The title's width enters the fitting, so a longer or shorter name needs a new one. fit uses
    // the bar, Control and the title, which all exist by now.
    titleLabel->OnTextChange([this]() { fit(); });
    mainToolBar->addWidget(titleLabel);

    btnWork = makeButton("btn_Work", "Network", QString(), QStringLiteral(":/ctrl/img/ctrl/lan.png"), false);
    connect(btnWork, &QToolButton::clicked, this, &WindowToolbar::workClicked);
    mainToolBar->addWidget(btnWork);
    // Stays disabled until showWork is told of a kind of work other than none or local.
    btnWork->setEnabled(false);

    const QString gear = QStringLiteral(":/ctrl/img/ctrl/settings.png");
    btnSettings = makeButton("btn_Settings", "Tools", gear, gear, false);
    btnSettings->setPopupMode(QToolButton::InstantPopup);
    btnSettings->setMenu(toolsMenu(btnSettings));
    mainToolBar->addWidget(btnSettings);

    window->addToolBar(Qt::TopToolBarArea, mainToolBar);
    WidgetStyler(settings.theme).ApplyStylesheet(mainToolBar->layout());
    // The style sheet can change the button's size, so its height is taken again after styling.
    btnControl->adjustSize();
    titleLabel->setFixedHeight(btnControl->height());
    adjustButtons();
}

// Every button must stay in the bar (its overflow menu would be cut off by
// the bar's fixed height), at the window's width.
void WindowToolbar::adjustButtons()
{
    // The fitter is built on this instance; without it the buttons keep the look that build gave
    // them.
    if (!uf())
        return;
    if (!toolbarFitter)
        toolbarFitter = new ToolbarFitter(uf(), this);
    // The fitter outlives a rebuild, but the layout and buttons do not, so it gets the current
    // ones each time. The last argument counts the bar's frame on both sides.
    toolbarFitter->setRow(mainToolBar->layout(), buttons(),
        2 * window->style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, mainToolBar));
    toolbarFitter->setLook(Qt::ToolButtonStyle(settings.toolButtonStyle), settings.iconSize);
    // The book's name may take the room of the extra width, not of the texts;
    // some room is kept for the title and for rounding in the bar's layout.
    const QString title = titleLabel->fullText();
    // A name 100 px wide asks for 112 px, an empty one for nothing. The full text is measured,
    // because the elided one would only reflect the room it already has.
    const int titleRoom = title.isEmpty() ? 0 : titleLabel->fontMetrics().horizontalAdvance(title) + 12;
    toolbarFitter->fit(window->width(), titleRoom, window->fontMetrics().averageCharWidth() * 4);
}

// Fits the toolbar to the window's width and its height to the buttons.
void WindowToolbar::fit()
{
    // The buttons come first: the bar's height is read from Control after the fitting, which may
    // have changed its look.
    adjustButtons();
    mainToolBar->setIconSize(settings.iconSize);
    btnControl->adjustSize();
    const int buttonHeight = btnControl->height();
    mainToolBar->setFixedHeight(buttonHeight + 6);
    titleLabel->setFixedHeight(buttonHeight);
}

void WindowToolbar::showWork(Enums::WorkType work)
{
    if (!btnWork)
        return;
    // Icon and stored path change together, and an empty path clears both.
    auto setIcon = [this](const QString& path) {
        btnWork->setIcon(path.isEmpty() ? QIcon() : QIcon(path));
        btnWork->setProperty("iconSource", path);
    };
    switch (work) {
    case Enums::WT_None:
        // Icon and visibility stay as they were: after WT_Lan the button still shows the LAN icon,
        // but disabled.
        btnWork->setEnabled(false);
        return;
    case Enums::WT_Local:
        setIcon(QString());
        btnWork->setEnabled(false);
        btnWork->setVisible(false);
        return;
    case Enums::WT_Lan:
        setIcon(QStringLiteral(":/ctrl/img/ctrl/lan.png"));
        break;
    case Enums::WT_Internet:
        setIcon(QStringLiteral(":/ctrl/img/ctrl/net.png"));
        break;
    default:
        setIcon(QString());
        break;
    }
    // Reached for LAN, internet and unlisted kinds, the last without an icon. Both calls are
    // needed, since WT_Local hides and disables the button.
    btnWork->setEnabled(true);
    btnWork->setVisible(true);
}

// Its right edge one pixel left of the button's, its top on the button's
// bottom row.
void WindowToolbar::showWorkInfo(const QList<QPair<QString, QString>>& rows)
{
    if (!btnWork)
        return;
    auto* popup = new ctrlPopupWorkInfo(window, rows);
    // Frees itself when closed, so no pointer is kept and each call makes a new one.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->show(); // polished: its width is final
    const QRect button = btnWork->geometry();
    // The button's geometry is relative to its parent, hence the mapping from there to the window
    // and then to the screen. With the button's right edge at 500 and a pop-up 180 px wide, it
    // starts at 320 and its last column is 499.
    const QPoint local
        = btnWork->parentWidget()->mapTo(window, QPoint(button.right() - popup->width(), button.bottom()));
    popup->move(window->mapToGlobal(local));
}
