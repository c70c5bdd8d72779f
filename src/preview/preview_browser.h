#pragma once
#include <QFont>
#include <QTextBrowser>
#include <QVariant>
#include <memory>
#include <optional>

class PreviewImageCache;
class PreviewRefresh;

// The preview pane. Its pages are built off the user-interface thread by its refresh and adopted
// whole; the pane owns the page it shows and gives back the one it replaces.
class PreviewBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit PreviewBrowser(QWidget *parent = nullptr);
    ~PreviewBrowser() override;

    QVariant loadResource(int type, const QUrl &name) override;

    const std::shared_ptr<PreviewImageCache> &image_cache() const { return images_; }
    PreviewRefresh &refresh() const { return *refresh_; }

    // Shows page in place of the current content and owns it from now on; returns the page it
    // showed before, if it owned that one.
    // With a font, the pane takes that font too, without laying out again either page.
    std::unique_ptr<QTextDocument> adopt_page(std::unique_ptr<QTextDocument> page,
                                              const std::optional<QFont> &font = std::nullopt);
    // Zooms by range points, as zoomInF does; a long page is laid out in the new font off the UI
    // thread first.
    void zoom(float range);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    std::shared_ptr<PreviewImageCache> images_;
    std::unique_ptr<QTextDocument> owned_page_;
    // Last: its builder's thread, which the pages' font caches belong to, ends after the page.
    std::unique_ptr<PreviewRefresh> refresh_;
};
