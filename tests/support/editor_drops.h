#pragma once
#include <QList>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <memory>

class QTextEdit;

// Drags the given URLs onto the editor's text area and drops them at `at` (viewport coordinates);
// returns whether the editor accepted it.
bool drop_urls(QTextEdit *editor, const QList<QUrl> &urls, QPoint at = QPoint(5, 5));
// Sends a drag entering the editor's text area; returns whether the editor accepted it.
bool drag_enter_urls(QTextEdit *editor, const QList<QUrl> &urls, const QString &text = QString());

// The viewport point at which a drop lands at text position `position`.
QPoint point_of_position(QTextEdit *editor, int position);

// Answers the image drop dialog once it is the active modal widget: clicks the option
// ("link" or "copy"), picks the scale ("40%"), then OK or Cancel. Gives up after about 5 s.
struct ImageDialogAnswer
{
    QString option = QStringLiteral("link");
    QString scale = QStringLiteral("100%");
    bool accept = true;
    // Filled in when the dialog was answered.
    bool seen = false;
    QString image_path;
    QString title;
};
std::shared_ptr<ImageDialogAnswer> answer_image_dialog(const QString &option, const QString &scale = QStringLiteral("100%"),
                                                       bool accept = true);
