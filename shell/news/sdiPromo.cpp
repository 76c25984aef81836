/*
 * Fills a text browser with a news page taken from the ini file, the network or the program's
 * resources. The constructor uses the stored copy when it carries today's date and otherwise
 * starts getPromo. A failed download leads from downloadFinished back to getPromo, whose attempt
 * counter ends the loop in showDefaultPromo. A page that was obtained goes through showPage to
 * processImages, which registers cached images and queues the others. The queue is worked off one
 * request at a time, with imageIndex marking the entry in progress.
 */
#include "shell/news/sdiPromo.h"

#include "core/text/Translator.h"

#include "core/app/usefulFunctions.h"
#include "core/files/IniFile.h"
#include "core/files/UrlOpener.h"
#include "core/files/UserFolders.h"
#include "core/text/BuiltinTexts.h"
#include "core/time/Clock.h"
#include "shell/news/NewsTimings.h"
#include "shell/window/MainWindow.h"
#include "ui_sdiPromo.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/ReadableText.h"

#include <QAbstractTextDocumentLayout>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QSaveFile>
#include <QSettings>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextObjectInterface>
#include <QTimer>

namespace {
const char kBuiltinPage[] = ":/promo/promo/ru.html";

// The page's document: images come from what the panel registered, never
// from a file named by the page. Only the program's own resources load.
class newsDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl& name) override
    {
        if (name.scheme() != QLatin1String("qrc"))
            return QVariant();
        // A qrc address is turned into a resource path: the path /promo/a.png is opened as
        // :/promo/a.png. An invalid variant tells the document that the resource does not exist.
        QFile resource(QLatin1Char(':') + name.path());
        return resource.open(QIODevice::ReadOnly) ? QVariant(resource.readAll()) : QVariant();
    }
};

// Draws the page's images from the document's resources alone; the stock
// handler would read a file of the image's name when there is none.
class newsImages : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    // Works out the space an image takes from the sizes in the page and the picture's own. Both
    // sizes given are used as they are, even if that distorts the picture; one given size scales
    // the other. A 400 by 200 picture with width 100 gets the height 200 * 100 / 400 = 50.
    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) override
    {
        const QTextImageFormat image = format.toImageFormat();
        const QSizeF natural = picture(doc, image).size();
        const qreal width = image.width();
        const qreal height = image.height();
        if (width > 0 && height > 0)
            return QSizeF(width, height);
        // Must come before the divisions below, which would divide by zero for a missing picture.
        // Sizes given in the page still reserve their space.
        if (natural.isEmpty())
            return QSizeF(qMax<qreal>(width, 0), qMax<qreal>(height, 0));
        if (width > 0)
            return QSizeF(width, natural.height() * width / natural.width());
        if (height > 0)
            return QSizeF(natural.width() * height / natural.height(), height);
        return natural;
    }

    void drawObject(
        QPainter* painter, const QRectF& rect, QTextDocument* doc, int, const QTextFormat& format) override
    {
        const QImage image = picture(doc, format.toImageFormat());
        if (!image.isNull())
            painter->drawImage(rect, image);
    }

private:
    static QImage picture(QTextDocument* doc, const QTextImageFormat& format)
    {
        // The resource is a QImage when processImages or downloadImageFinished registered it, and
        // raw bytes when newsDocument::loadResource read it, so the type decides how it is
        // converted.
        const QVariant data = doc->resource(QTextDocument::ImageResource, QUrl(format.name()));
        if (data.userType() == QMetaType::QImage)
            return qvariant_cast<QImage>(data);
        if (data.userType() == QMetaType::QPixmap)
            return qvariant_cast<QPixmap>(data).toImage();
        if (data.userType() == QMetaType::QByteArray)
            return QImage::fromData(data.toByteArray());
        return QImage();
    }
};

// The text up to the first zero byte; false when it is not valid UTF-8.
bool decodeUtf8(QByteArray bytes, QString* text)
{
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    // The state counts invalid bytes and also the bytes of a character cut off at the end, so a
    // text ending in the middle of a multi-byte sequence is refused. The decoded text is written
    // even when the result is false; a caller that must not use it has to check.
    QTextCodec::ConverterState state;
    *text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool httpSuccess(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Redirects are not followed, so a 301 arrives without a network error and is turned down only
    // by this range. A reply with no HTTP status at all is accepted.
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}
} // namespace

sdiPromo::sdiPromo(MainWindow* window)
    : QWidget(window)
    , ui(new Ui::sdiPromo)
    , mainWindow(window)
{
    ui->setupUi(this);
    ReadableText::Expose(ui->htmlDetail);
    auto* document = new newsDocument(ui->htmlDetail);
    // The handler replaces the stock one for image objects in this document's layout. It is a
    // child of the document, so both live equally long.
    document->documentLayout()->registerHandler(QTextFormat::ImageObject, new newsImages(document));
    ui->htmlDetail->setDocument(document);
    connect(ui->htmlDetail, &QTextBrowser::anchorClicked, this, &sdiPromo::linkClicked);
    ui->htmlDetail->setAccessibleName(Translator::T(QStringLiteral("News")));
    WidgetStyler::ForHost(window).ApplyStylesheet(ui->vl_Main);

    replyTimer = new QTimer(this);
    replyTimer->setSingleShot(true);
    connect(replyTimer, &QTimer::timeout, this, &sdiPromo::timerReplyTimeout);

    // This one manager serves all image requests for the panel's lifetime, unlike the page
    // download, which gets a new manager for each attempt.
    imageManager = new QNetworkAccessManager(this);
    connect(imageManager, &QNetworkAccessManager::finished, this, &sdiPromo::downloadImageFinished);

    QSettings ini(MainWindow::GetGlobalIniPath(), QSettings::IniFormat);
    bool known = false;
    const qint64 storedDay = ini.value(QStringLiteral("LU")).toString().toLongLong(&known);
    // The stored day is a Julian day number written by savePromo. A missing or unreadable number
    // leaves known false and leads to a download, just as another day does.
    if (!known || storedDay != Clock::Today().toJulianDay()) {
        getPromo();
    } else {
        const QByteArray page = qUncompress(ini.value(QStringLiteral("PC")).toByteArray());
        if (!page.isEmpty()) {
            decodeUtf8(page, &html);
            showPage();
        }
    }

    // Mouse events over the text go to the browser's viewport, not to the browser itself, so the
    // filter has to sit there.
    ui->htmlDetail->viewport()->installEventFilter(this);
}

sdiPromo::~sdiPromo()
{
    delete ui;
}

QString sdiPromo::ImageCacheDir()
{
    return UserFolders::Cache(QStringLiteral("news"));
}

// The suffix comes from the path alone, so /pic.PNG?x=1 gives "png", while the hash covers the
// whole address with its query. The name is 64 hex digits, a dot and an allowed suffix; no other
// part of the address gets into the file name.
QString sdiPromo::ImageFileName(const QUrl& address)
{
    static const QStringList allowed {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp")};
    const QString suffix = QFileInfo(address.path()).suffix().toLower();
    // Qt must also be able to write the format, because downloadImageFinished encodes the picture
    // anew when it stores it.
    if (!allowed.contains(suffix) || !QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
        return QString();
    const QByteArray hash
        = QCryptographicHash::hash(address.toEncoded(QUrl::FullyEncoded), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex()) + QLatin1Char('.') + suffix;
}

QString sdiPromo::getNewsUrl() const
{
    usefulFunctions* uf = usefulFunctions::s_pInstance;
    if (!uf)
        return QString();
    const QString pattern
        = BuiltinTexts(MainWindow::GetGlobalIniPath(), uf->cipher).text(BuiltinTexts::NewsUrl);
    // The interface language fills the place marker in the address pattern, so each language can
    // have its own page.
    return pattern.arg(mainWindow->GlobalSettings().lang);
}

QUrl sdiPromo::resolve(const QString& reference) const
{
    // A relative reference is taken from the news page's own address: on a page at /a/ru.html,
    // img/x.png becomes /a/img/x.png. An absolute reference passes through unchanged.
    return QUrl(getNewsUrl(), QUrl::TolerantMode).resolved(QUrl(reference, QUrl::TolerantMode));
}

void sdiPromo::getPromo()
{
    // The counter is raised on entry: calls one and two download, and call three shows the
    // built-in page instead. It is not reset, so the limit holds for the life of the panel.
    if (++attempts >= 3) {
        showDefaultPromo();
        return;
    }
    auto* manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &sdiPromo::downloadFinished);
    replyTimer->start(NewsTimings::Get().attempt);
    QNetworkRequest request(QUrl(getNewsUrl(), QUrl::TolerantMode));
    // A redirect comes back as a finished reply with a 3xx status, which httpSuccess turns down,
    // so it uses up an attempt.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    pageReply = manager->get(request);
}

void sdiPromo::timerReplyTimeout()
{
    if (pageReply && !pageReply->isFinished())
        pageReply->abort();
}

void sdiPromo::downloadFinished(QNetworkReply* reply)
{
    replyTimer->stop();
    QNetworkAccessManager* manager = reply->manager();
    // Both objects are still in use while their signal is being handled, so they are deleted
    // later; the reply can still be read below.
    reply->deleteLater();
    manager->deleteLater();
    // Cleared before getPromo can run below, since that stores the next attempt's reply in the
    // same member.
    if (reply == pageReply)
        pageReply = nullptr;

    QString page;
    // Decoding goes into a local text, so a damaged page counts as a failed attempt and does not
    // touch html.
    if (!httpSuccess(reply) || !decodeUtf8(reply->readAll(), &page)) {
        getPromo();
        return;
    }
    html = page;
    savePromo();
    showPage();
}

void sdiPromo::savePromo()
{
    // The page is fetched again next time when it cannot be kept.
    const QByteArray packed = qCompress(html.toUtf8(), -1);
    // Day and page are set in the same change, because the constructor takes the day as proof that
    // the page beside it is current.
    IniFile::Change(MainWindow::GetGlobalIniPath(), [&packed](QSettings& ini) {
        ini.setValue(QStringLiteral("LU"), qint64(Clock::Today().toJulianDay()));
        ini.setValue(QStringLiteral("PC"), packed);
    });
}

void sdiPromo::showDefaultPromo()
{
    QFile page {QString::fromLatin1(kBuiltinPage)};
    if (!page.open(QIODevice::ReadOnly))
        return;
    decodeUtf8(page.readAll(), &html);
    // The built-in page is stored under today's date like a downloaded one, so a panel built later
    // the same day shows it without trying the server again.
    savePromo();
    showPage();
}

void sdiPromo::showPage()
{
    // The page has to be in the document first: processImages finds the images by walking its text
    // fragments.
    ui->htmlDetail->setHtml(html);
    processImages();
}

// Walks every fragment of the page and handles each image name once, however often it occurs. An
// image found in the cache is registered at once, and the others are queued for download. Names
// that don't resolve to an https address are neither loaded nor queued.
void sdiPromo::processImages()
{
    imageFiles.clear();
    QTextDocument* document = ui->htmlDetail->document();
    const QString cache = ImageCacheDir();
    QStringList seen;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString src = format.toImageFormat().name();
            if (src.isEmpty() || seen.contains(src))
                continue;
            seen << src;
            const QUrl address = resolve(src);
            if (address.scheme() != QLatin1String("https"))
                continue;
            const QString fileName = ImageFileName(address);
            QImage stored;
            // A cache file that is missing or can't be decoded makes load fail, so the image is
            // queued and the download can replace the file.
            if (!cache.isEmpty() && !fileName.isEmpty() && stored.load(QDir(cache).filePath(fileName))) {
                // Registered under the name as written in the page, not the resolved address,
                // because newsImages looks it up by that name.
                document->addResource(QTextDocument::ImageResource, QUrl(src), stored);
                continue;
            }
            imageFiles.append({src, address, fileName});
        }
    }
    if (!imageFiles.isEmpty()) {
        // Laid out again so that the cached images show.
        document->markContentsDirty(0, document->characterCount());
        imageIndex = 0;
        // Only the first request is started here; downloadImageFinished starts each following one.
        requestImage();
    } else if (!seen.isEmpty()) {
        document->markContentsDirty(0, document->characterCount());
    }
}

// Expects imageIndex to be within imageFiles; both callers make sure of that.
void sdiPromo::requestImage()
{
    QNetworkRequest request(imageFiles.at(imageIndex).address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A stalled transfer is aborted and finishes with an error, so a single dead image cannot hold
    // up the rest of the queue.
    request.setTransferTimeout(NewsTimings::Get().image);
    imageManager->get(request);
}

void sdiPromo::downloadImageFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (imageIndex >= imageFiles.size())
        return;
    // With one request under way at a time, imageIndex still names the entry this reply belongs
    // to.
    const PendingImage pending = imageFiles.at(imageIndex);
    if (httpSuccess(reply)) {
        QImage image;
        // Only data that decodes as an image is cached or shown. An empty file name or cache
        // folder skips the storing, but the image still appears in the page.
        if (image.loadFromData(reply->readAll())) {
            const QString cache = pending.fileName.isEmpty() ? QString() : ImageCacheDir();
            if (!cache.isEmpty()) {
                QSaveFile file(QDir(cache).filePath(pending.fileName));
                const QByteArray format = QFileInfo(pending.fileName).suffix().toLatin1();
                // QSaveFile puts the file in place only on commit. If encoding fails, nothing is
                // committed and processImages won't find a half-written image later.
                if (file.open(QIODevice::WriteOnly) && image.save(&file, format.constData(), 100))
                    file.commit();
            }
            QTextDocument* document = ui->htmlDetail->document();
            document->addResource(QTextDocument::ImageResource, QUrl(pending.src), image);
            const QSize size = ui->htmlDetail->size();
            // Changing the size by one pixel and back makes the browser lay out the page again,
            // now with the real image size.
            ui->htmlDetail->resize(size - QSize(1, 1));
            ui->htmlDetail->resize(size);
            document->markContentsDirty(0, document->characterCount());
        }
    }
    // The index advances after a failure as well: that image is skipped and the next one
    // requested.
    if (++imageIndex < imageFiles.size())
        requestImage();
}

void sdiPromo::linkClicked(const QUrl& link)
{
    // A link such as "#top" consists of a fragment only and scrolls within the page; resolving it
    // would open the news address outside the program.
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        ui->htmlDetail->scrollToAnchor(link.fragment());
        return;
    }
    const QUrl address = link.isRelative() ? resolve(link.toString()) : link;
    const QString scheme = address.scheme();
    // Links with other schemes, for instance file, are ignored.
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")
        || scheme == QLatin1String("mailto"))
        UrlOpener::Open(address);
}

bool sdiPromo::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        QTextCursor cursor = ui->htmlDetail->cursorForPosition(move->pos());
        // The whole line under the pointer is examined, so the label shows the first link on that
        // line even when the pointer is beside it.
        cursor.select(QTextCursor::LineUnderCursor);
        if (cursor.selectedText().isEmpty()) {
            ui->labelTooltip->clear();
        } else {
            const QString line = cursor.selection().toHtml();
            const int start = line.indexOf(QLatin1String("href="));
            const int quote = start >= 0 ? line.indexOf(QLatin1Char('"'), start + 6) : -1;
            // The 6 skips href= and its opening quote. With href="a.html" found at 10, the address
            // starts at 16 and the closing quote is at 22, so 22 - 10 - 6 = 6 characters are
            // taken.
            if (quote >= 0)
                ui->labelTooltip->setText(line.mid(start + 6, quote - start - 6));
        }
    }
    return QWidget::eventFilter(watched, event);
}

#include "sdiPromo.moc"
