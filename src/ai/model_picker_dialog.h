#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;

// "モデルを選択": the local server's whole model list behind a filter, for the models the "AI"
// menu has no entry for. Only the first matches are put into the list widget, so a list of
// hundreds of thousands opens and filters at once.
class ModelPickerDialog : public QDialog
{
    Q_OBJECT
public:
    ModelPickerDialog(QWidget *parent, QStringList models, const QString &current);

    // The model picked, empty when none is.
    QString chosen() const;

private:
    void refilter();

    QStringList models_;
    QString current_;
    QLineEdit *filter_ = nullptr;
    QListWidget *list_ = nullptr;
    QLabel *count_ = nullptr;
};
