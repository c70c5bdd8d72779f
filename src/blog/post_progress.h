#pragma once
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

// The window-modal progress box ("WordPressへ送信中", a title of its own) shown while images upload and the post is sent. The calls
// themselves block the window (repainting, no input); this box says what is going on and keeps
// input away in between.
class PostProgress
{
public:
    explicit PostProgress(QWidget *parent);
    ~PostProgress();

    void checking();                        // "接続を確認中..."
    void uploading(int index, int count);  // "画像をアップロード中 (1/3)"
    void posting();                         // "投稿中..."
    void hide();
    QString text() const;

private:
    void show_text(const QString &text);

    std::unique_ptr<QProgressDialog> dialog_;
};
