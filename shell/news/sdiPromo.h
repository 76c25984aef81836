#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

class MainWindow;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
namespace Ui {
class sdiPromo;
}

// The news panel shown in the page area while no book page is shown: the
// day's page from the news server, downloaded at most once a day in the
// interface language and kept in the global ini file, with its images cached
// in a private folder; the built-in page after two failed attempts. Its
// periods are those of NewsTimings.
class sdiPromo : public QWidget
{
    Q_OBJECT
public:
    explicit sdiPromo(MainWindow* window);
    ~sdiPromo() override;

    // Folder of the cached news images (created private on first use): in
    // the user's cache, or without a home in the private temporary folder;
    // empty when there is neither, and then nothing is cached.
    static QString ImageCacheDir();
    // Cache file name of an image address: a hash of the address and the
    // address's image suffix; empty when the suffix is not one we store.
    static QString ImageFileName(const QUrl& address);

    QString getNewsUrl() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void timerReplyTimeout();
    void downloadFinished(QNetworkReply* reply);
    void downloadImageFinished(QNetworkReply* reply);

private:
    struct PendingImage
    {
        QString src; // as written in the page: the document's resource name
        QUrl address; // where it is fetched from
        QString fileName; // cache file name, empty when not stored
    };

    void getPromo();
    void savePromo();
    void showDefaultPromo();
    void showPage();
    void processImages();
    void requestImage();
    void linkClicked(const QUrl& link);
    QUrl resolve(const QString& reference) const;

    Ui::sdiPromo* ui;
    MainWindow* mainWindow;
    QString html;
    QNetworkReply* pageReply = nullptr;
    QTimer* replyTimer = nullptr;
    QNetworkAccessManager* imageManager = nullptr;
    QList<PendingImage> imageFiles;
    int imageIndex = 0;
    quint8 attempts = 0;
};
