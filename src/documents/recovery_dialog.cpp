/*
 * Builds the dialog that offers unsaved texts, with one list item for each row and three buttons.
 * Each button records its choice before it closes the dialog, and the caller reads choice() and
 * selected_row() once exec() has returned. The choice starts as Later, so closing the window
 * without a button postpones the decision.
 */
#include "documents/recovery_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

RecoveryDialog::RecoveryDialog(const QList<Row> &rows, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("未保存の文書の復元"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("前回、保存されていない変更を残したまま終了しました。\n"
                                            "復元する文書を選んでください。復元した文書は保存するまでファイルに書き込まれません。"),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("recovery_list"));
    for (const Row &row : rows) {
        // The three values are filled in by a single arg call, so a "%2" inside a file name or
        // text line is left as it is.
        QString text = QStringLiteral("%1  (%2)\n    %3").arg(row.name, row.time, row.first_line);
        if (row.file_changed)
            text += QStringLiteral("\n    ※ ディスク上のファイルはこの時刻の後に変更されています");
        list_->addItem(text);
    }
    // With a first row selected, the default restore button has something to act on at once. With
    // no rows the selection stays at -1.
    list_->setCurrentRow(0);
    layout->addWidget(list_);

    auto *buttons = new QDialogButtonBox(this);
    auto *restore = buttons->addButton(QStringLiteral("復元"), QDialogButtonBox::AcceptRole);
    auto *discard = buttons->addButton(QStringLiteral("破棄"), QDialogButtonBox::DestructiveRole);
    auto *later = buttons->addButton(QStringLiteral("後で"), QDialogButtonBox::RejectRole);
    restore->setObjectName(QStringLiteral("restore_button"));
    discard->setObjectName(QStringLiteral("discard_button"));
    later->setObjectName(QStringLiteral("later_button"));
    restore->setDefault(true);
    connect(restore, &QPushButton::clicked, this, [this] {
        choice_ = Choice::Restore;
        accept();
    });
    // Discard closes with accept() just as restore does, so the result of exec() cannot tell them
    // apart; only choice() can.
    connect(discard, &QPushButton::clicked, this, [this] {
        choice_ = Choice::Discard;
        accept();
    });
    connect(later, &QPushButton::clicked, this, [this] {
        choice_ = Choice::Later;
        reject();
    });
    layout->addWidget(buttons);
    resize(560, 320);
}

int RecoveryDialog::selected_row() const
{
    return list_->currentRow();
}
