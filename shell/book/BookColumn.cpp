#include "shell/book/BookColumn.h"

#include "core/book/Enums.h"
#include "core/style/Style.h"
#include "shell/book/BookButton.h"

#include <QDir>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const char* IconSource = "iconSource";

// The widest the column gets; longer book names are elided. With a large
// font it widens so far that a cut name still shows this many characters.
const int MaxBookColumnWidth = 180;
const int MinShownChars = 8;

// The picture as an icon of that height, scaled up when it is smaller; one
// icon per picture and height, shared by every button that shows it, so a
// picture is decoded and scaled once.
QIcon sizedIcon(const QString& source, const QSize& iconSize)
{
    static QHash<QString, QIcon> icons;
    const QString key = source + QLatin1Char('@') + QString::number(iconSize.height());
    const auto found = icons.constFind(key);
    if (found != icons.constEnd())
        return found.value();
    QIcon icon(source);
    if (icon.actualSize(iconSize).height() < iconSize.height()) {
        QPixmap pixmap(source);
        if (!pixmap.isNull())
            icon = QIcon(pixmap.scaledToWidth(iconSize.height(), Qt::SmoothTransformation));
    }
    icons.insert(key, icon);
    return icon;
}

// Replaces a button's icon by its "iconSource" picture scaled to the icon
// height when the icon comes out lower than that. Returns false when the
// rule was needed but the button has no source to scale.
bool scaleIconIfNeeded(QToolButton* button, const QSize& iconSize)
{
    const QSize actual = button->icon().actualSize(iconSize);
    if (actual.height() >= iconSize.height())
        return true;
    const QString source = button->property(IconSource).toString();
    if (source.isEmpty())
        return false;
    const QIcon sized = sizedIcon(source, iconSize);
    if (sized.cacheKey() != button->icon().cacheKey())
        button->setIcon(sized);
    return true;
}

QString bookIcon(int type)
{
    switch (type) {
    case Enums::BT_Connection:
        return QStringLiteral(":/book/img/book/connect.png");
    case Enums::BT_Network:
        return QStringLiteral(":/book/img/book/net.png");
    default:
        return QStringLiteral(":/book/img/book/book.png");
    }
}
} // namespace

BookColumn::BookColumn(
    QScrollArea* area, QWidget* contents, QVBoxLayout* column, QBoxLayout* form, QObject* parent)
    : QObject(parent)
    , area(area)
    , contents(contents)
    , column(column)
    , form(form)
{
}

bool BookColumn::beginRebuild()
{
    const bool visible = contents->isVisible();
    if (visible)
        contents->hide();
    return visible;
}

void BookColumn::endRebuild(bool wasShown)
{
    if (wasShown)
        contents->show();
}

int BookColumn::rebuild(const QString& booksPath, const QSize& iconSize)
{
    // The buttons of books still listed are kept, so a rebuild after one
    // change builds one button; the others are deleted at the end.
    QHash<QString, BookButton*> kept;
    while (QLayoutItem* item = column->takeAt(0)) {
        if (auto* button = dynamic_cast<BookButton*>(item->widget()))
            kept.insert(button->text(), button);
        else
            delete item->widget();
        delete item;
    }

    QDir books(booksPath);
    const QStringList folders
        = books.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : folders) {
        if (name == QLatin1String("_import") || name == QLatin1String("_export"))
            continue;
        const QDir folder(books.filePath(name));
        int type = Enums::BT_Local;
        if (folder.exists(QStringLiteral("KestBook1_0.ini"))) {
            QSettings ini(folder.filePath(QStringLiteral("KestBook1_0.ini")), QSettings::IniFormat);
            const QString key = QStringLiteral("Properties/Type");
            if (ini.contains(key))
                type = ini.value(key).toInt();
        } else if (!folder.exists(QStringLiteral("KestBook1_0.kdb"))) {
            continue;
        }
        BookButton* button = kept.take(name);
        if (button) {
            button->setChecked(false);
        } else {
            button = new BookButton(name, contents);
            button->setObjectName(QStringLiteral("tool_"));
            button->setCheckable(true);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setContextMenuPolicy(Qt::PreventContextMenu);
            connect(button, &QToolButton::clicked, this, &BookColumn::buttonClicked);
        }
        button->setIconSize(iconSize);
        const QString icon = bookIcon(type);
        if (button->property(IconSource).toString() != icon) {
            button->setIcon(sizedIcon(icon, iconSize));
            button->setProperty(IconSource, icon);
        }
        column->addWidget(button);
    }
    qDeleteAll(kept);
    // Children and focus chain in the column's order, as if built anew.
    QWidget* previous = nullptr;
    for (int i = 0; i < column->count(); ++i) {
        QWidget* button = column->itemAt(i)->widget();
        button->raise();
        if (previous)
            QWidget::setTabOrder(previous, button);
        previous = button;
    }
    const int count = column->count();
    column->addStretch(1);
    return count;
}

void BookColumn::restyle(const QSize& iconSize, int theme)
{
    // Styled first: the style sets the sizes measured below. The buttons
    // carry no sheet of their own: the column's sheet styles them all.
    const QString sheet = Style::BookColumn(theme);
    if (contents->styleSheet() != sheet)
        contents->setStyleSheet(sheet);
    int widest = 0;
    QList<QToolButton*> books;
    // The book buttons share font, style and icon size: the one with the
    // widest name is the widest, so only its size hint (and the checked
    // one's, whose style may differ) is measured.
    BookButton* widestName = nullptr;
    int widestAdvance = -1;
    for (int i = 0; i < column->count(); ++i) {
        auto* button = dynamic_cast<BookButton*>(column->itemAt(i)->widget());
        if (!button)
            continue;
        books << button;
        button->setIconSize(iconSize);
        if (!scaleIconIfNeeded(button, iconSize))
            continue;
        button->ensurePolished();
        const int advance = button->textAdvance();
        if (advance > widestAdvance) {
            widestAdvance = advance;
            widestName = button;
        }
        if (button->isChecked())
            widest = qMax(widest, button->sizeHint().width());
    }
    // A long name is elided rather than widening the column (and the window),
    // yet never so far that a large font leaves a letter or two of it.
    int bound = MaxBookColumnWidth;
    if (widestName) {
        const int full = widestName->sizeHint().width();
        widest = qMax(widest, full);
        const int readable
            = full - widestAdvance + widestName->fontMetrics().averageCharWidth() * MinShownChars;
        bound = qMax(bound, readable);
    }
    widest = qMin(widest, bound);
    if (widest != 0) {
        const bool collapsed = area->maximumWidth() == 0;
        bookColumnWidth = widest;
        contents->setFixedWidth(widest);
        savedLeftWidth = qint16(widest);
        for (QToolButton* b : books)
            b->setFixedWidth(widest);
        if (!collapsed)
            fit();
    }
}

void BookColumn::setShown(bool show)
{
    if (!show) {
        form->setSpacing(0);
        savedLeftWidth = qint16(area->width());
        area->setFixedWidth(0);
        // Out of the Tab round while nobody sees it.
        area->hide();
    } else {
        area->show();
        form->setSpacing(6);
        if (savedLeftWidth != 0)
            area->setFixedWidth(savedLeftWidth);
        savedLeftWidth = 0;
        fit();
    }
}

void BookColumn::fit()
{
    if (bookColumnWidth <= 0 || area->maximumWidth() == 0)
        return;
    const QScrollBar* bar = area->verticalScrollBar();
    const int extra = bar->isVisibleTo(area) ? bar->sizeHint().width() : 0;
    area->setFixedWidth(bookColumnWidth + extra);
}

void BookColumn::check(const QString& bookName)
{
    for (int i = 0; i < column->count(); ++i) {
        if (auto* button = qobject_cast<QToolButton*>(column->itemAt(i)->widget()))
            button->setChecked(!bookName.isEmpty() && button->text() == bookName);
    }
}

void BookColumn::buttonClicked(bool checked)
{
    auto* button = qobject_cast<QToolButton*>(sender());
    if (!button)
        return;
    if (!checked) {
        button->setChecked(true);
        return;
    }
    emit openRequested(button->text());
}
