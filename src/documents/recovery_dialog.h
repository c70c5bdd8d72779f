#pragma once
#include <QDialog>
#include <QList>
#include <QString>

class QListWidget;

// Lists the unsaved texts left by a program that ended without saving them, and asks what to do
// with the chosen one: 復元 (restore), 破棄 (discard) or 後で (keep for the next start).
class RecoveryDialog : public QDialog
{
    Q_OBJECT
public:
    struct Row
    {
        QString name;        // file name, or 無題
        QString time;        // local time of the snapshot
        QString first_line;
        bool file_changed = false;  // the file on disk changed since the snapshot's base
    };
    enum class Choice { Later, Restore, Discard };

    explicit RecoveryDialog(const QList<Row> &rows, QWidget *parent = nullptr);
    Choice choice() const { return choice_; }
    int selected_row() const;

private:
    QListWidget *list_ = nullptr;
    Choice choice_ = Choice::Later;
};
