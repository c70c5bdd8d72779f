#pragma once
#include "editor/find_replace.h"

#include <QPointer>
#include <QTextDocument>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DragDropTextEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

// The find and replace bar under the editor. Counting runs on a copy of the text off the
// user-interface thread, newest request first: a newer keystroke makes the older count give up.
// The bar only adopts results and highlights the matches near the visible part of the text.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    // `text_replaced` runs once after every change the bar makes to the text.
    FindBar(DragDropTextEdit *editor, std::function<void()> text_replaced);
    ~FindBar() override;

    // Opens the bar with a one-line selection as the search term and focuses the search field.
    void open_find();
    // Shows the replace row (opening the bar if needed), or hides it when it is shown.
    void toggle_replace();
    void close_bar();
    void find_next();
    void find_previous();
    // Replaces the selected match, if the selection is one; the caret ends after the new text.
    bool replace_current();
    void replace_and_find_next();
    // All matches of the document (or inside the selection) as one undo step; the number replaced.
    int replace_all();
    int replace_all_in_selection();

    // The newest count has been adopted (or there is nothing to count).
    bool counted() const;
    int match_count() const;
    // Index of the selected match, -1 when the selection is none.
    int current_index() const;

signals:
    // A count was adopted: the label, the highlights and (when typing) the selection follow it.
    void matches_counted();

protected:
    // Tab moves between the bar's own controls: the editor around it keeps Tab for indenting.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void follow_document(QTextDocument *document);
    struct Results;
    struct Computed;

    TextSearch current_search() const;
    const QString &snapshot();
    // Counts the term in the background; `select_match` moves the selection to the first match at
    // or after where the search began once the count is in.
    void start_count(bool select_match);
    void adopt(std::shared_ptr<const Computed> computed, const TextSearch &search, quint64 revision, bool select_match);
    // Results for the current term and text, counted here and now when the newest are not in yet.
    const Results *current_results();
    void select_match(int index);
    void find_from_selection(bool forward);
    int replace_range(qsizetype from, qsizetype to, bool keep_selected);
    void follow_selection();
    void document_changed();
    void update_labels();
    void update_highlights();
    void schedule_highlights();
    void clear_highlights();
    void show_note(const QString &text, bool error = false);

    DragDropTextEdit *editor_;
    QPointer<QTextDocument> followed_document_;
    const QObject *viewport_ = nullptr;
    std::function<void()> text_replaced_;

    QLineEdit *find_field_ = nullptr;
    QLineEdit *replace_field_ = nullptr;
    QCheckBox *case_box_ = nullptr;
    QCheckBox *word_box_ = nullptr;
    QCheckBox *regex_box_ = nullptr;
    QCheckBox *folding_box_ = nullptr;
    QLabel *count_label_ = nullptr;
    QLabel *note_label_ = nullptr;
    QToolButton *replace_toggle_ = nullptr;
    QWidget *replace_row_ = nullptr;
    QTimer *recount_timer_ = nullptr;

    // The newest count asked for; a running count that sees a newer number gives up.
    std::shared_ptr<std::atomic<quint64>> latest_;
    quint64 generation_ = 0;
    // Counts every change of the document, so results and the text copy know their age.
    quint64 revision_ = 0;
    QString snapshot_;
    quint64 snapshot_revision_ = ~quint64(0);
    std::unique_ptr<Results> results_;
    qsizetype origin_ = 0;
    int current_ = -1;
    bool highlighted_ = false;
    bool highlights_scheduled_ = false;
    bool note_is_error_ = false;
    bool counting_ = false;
};
