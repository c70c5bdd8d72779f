#pragma once
#include <QTextBrowser>
#include <QVariant>
#include <memory>

class PageBuilder;
class PreviewImageCache;

// The preview pane. Its pages are built off the user-interface thread by its page builder and
// adopted whole; the pane owns the page it shows and hands the one it replaces back to the
// builder's thread to be deleted there.
class PreviewBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit PreviewBrowser(QWidget *parent = nullptr);
    ~PreviewBrowser() override;

    QVariant loadResource(int type, const QUrl &name) override;

    const std::shared_ptr<PreviewImageCache> &image_cache() const { return images_; }
    PageBuilder &page_builder() const { return *builder_; }

    // Shows page in place of the current content; the pane owns it from now on.
    void adopt_page(QTextDocument *page);

private:
    std::shared_ptr<PreviewImageCache> images_;
    std::unique_ptr<PageBuilder> builder_;
    QTextDocument *owned_page_ = nullptr;
};
