#pragma once
#include <QDateTime>
#include <QHash>
#include <QTextBrowser>
#include <QVariant>

// The preview pane. Every refresh replaces the whole page, which would make QTextDocument decode
// each local image again; decoded images are kept here between refreshes, keyed by path and
// checked against the file's modification time and size so an edited image is picked up.
class PreviewBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit PreviewBrowser(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void forget_image(const QString &path);

    struct CachedImage
    {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    static constexpr qsizetype max_cached_bytes = qsizetype(512) * 1024 * 1024;
    QHash<QString, CachedImage> image_cache_;
    qsizetype cached_bytes_ = 0;
};
