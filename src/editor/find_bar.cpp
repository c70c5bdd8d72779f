#include "editor/find_bar.h"

#include "editor/drag_drop_text_edit.h"
#include "editor/editor_text_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QFuture>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Matches this many characters beyond the visible part are highlighted too, so a short scroll
// shows them at once; the cap keeps a page full of one-letter matches cheap.
constexpr qsizetype kHighlightMargin = 4000;
// The cap is used up from the first match in the highlighted range, so in a very dense stretch the
// later matches stay plain although the count still includes them.
constexpr int kMaxHighlights = 2000;
// Typing in the editor recounts once the typing pauses.
constexpr int kRecountDelayMs = 250;

const QColor kMatchColour(0xff, 0xe0, 0x66);
const QColor kCurrentColour(0xff, 0x96, 0x32);

bool is_return(const QKeyEvent *event)
{
    // Key_Enter is the key on the number pad; both have to be tested to treat the two alike.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

QToolButton *tool_button(QWidget *parent, const QString &text, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// What a worker hands back. It is shared as const, and the subject travels with the matches
// because their offsets and any later capture lookup refer to exactly that text.
struct FindBar::Computed
{
    std::shared_ptr<const SearchSubject> subject;
    std::vector<TextMatch> matches;
};

// An adopted count together with its age. The search is stored as it was when counted, so a
// replacement expands its captures with the expression that found the match, whatever the controls
// say by then.
struct FindBar::Results
{
    quint64 generation = 0;
    quint64 revision = 0;
    TextSearch search;
    std::shared_ptr<const SearchSubject> subject;
    std::vector<TextMatch> matches;
};

namespace {

// The whole count, on whichever thread runs it. `subject` is reused when it already fits.
template <typename Computed>
std::shared_ptr<const Computed> count_matches(const QString &text, std::shared_ptr<const SearchSubject> subject,
                                              const TextSearch &search, const std::function<bool()> &cancelled)
{
    // The result type is a template parameter because FindBar::Computed is private: this free
    // function cannot name it, but the member functions calling it can. A cancelled run still
    // returns a partial result, so callers must compare generations before using it.
    auto computed = std::make_shared<Computed>();
    if (!subject || subject->folded() != search.options().japanese_folding)
        subject = std::make_shared<const SearchSubject>(text, search.options().japanese_folding, cancelled);
    computed->subject = subject;
    computed->matches = search.matches(*subject, 0, -1, cancelled);
    return computed;
}

} // namespace

FindBar::FindBar(DragDropTextEdit *editor, std::function<void()> text_replaced)
    : QWidget(editor), editor_(editor), text_replaced_(std::move(text_replaced)),
      latest_(std::make_shared<std::atomic<quint64>>(0))
{
    setObjectName(QStringLiteral("find_bar"));
    setAutoFillBackground(true);

    find_field_ = new QLineEdit(this);
    find_field_->setObjectName(QStringLiteral("find_field"));
    find_field_->setPlaceholderText(QStringLiteral("検索"));
    replace_field_ = new QLineEdit(this);
    replace_field_->setObjectName(QStringLiteral("replace_field"));
    replace_field_->setPlaceholderText(QStringLiteral("置換後の文字列"));

    case_box_ = new QCheckBox(QStringLiteral("大文字/小文字を区別(&C)"), this);
    word_box_ = new QCheckBox(QStringLiteral("単語単位(&W)"), this);
    regex_box_ = new QCheckBox(QStringLiteral("正規表現(&E)"), this);
    folding_box_ = new QCheckBox(QStringLiteral("全角/半角・かなを同一視(&J)"), this);
    case_box_->setObjectName(QStringLiteral("match_case"));
    word_box_->setObjectName(QStringLiteral("whole_word"));
    regex_box_->setObjectName(QStringLiteral("regular_expression"));
    folding_box_->setObjectName(QStringLiteral("japanese_folding"));
    // Reached by Tab or by their Alt key, but a click or a key on them leaves the typing where it is.
    for (QCheckBox *box : {case_box_, word_box_, regex_box_, folding_box_})
        box->setFocusPolicy(Qt::TabFocus);

    count_label_ = new QLabel(this);
    count_label_->setObjectName(QStringLiteral("match_count"));
    // Reserves room for five digits on either side, so the buttons beside the label do not shift
    // as the numbers change.
    count_label_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000 / 00000")));
    note_label_ = new QLabel(this);
    note_label_->setObjectName(QStringLiteral("find_note"));

    replace_toggle_ = tool_button(this, QStringLiteral("置換"), QStringLiteral("置換の表示/非表示 (Ctrl+Shift+H)"));
    replace_toggle_->setObjectName(QStringLiteral("replace_toggle"));
    replace_toggle_->setCheckable(true);
    auto *previous = tool_button(this, QStringLiteral("↑"), QStringLiteral("前を検索 (Shift+Enter)"));
    auto *next = tool_button(this, QStringLiteral("↓"), QStringLiteral("次を検索 (Enter)"));
    auto *close = tool_button(this, QStringLiteral("×"), QStringLiteral("閉じる (Esc)"));

    // Three short rows rather than one long one: the editor is often only half the window wide.
    auto *find_row = new QHBoxLayout;
    find_row->addWidget(replace_toggle_);
    find_row->addWidget(find_field_, 1);
    find_row->addWidget(previous);
    find_row->addWidget(next);
    find_row->addWidget(count_label_);
    find_row->addWidget(close);
    auto *options_row = new QHBoxLayout;
    options_row->addSpacing(replace_toggle_->sizeHint().width());
    for (QCheckBox *box : {case_box_, word_box_, regex_box_, folding_box_})
        options_row->addWidget(box);
    options_row->addStretch(1);
    auto *note_row = new QHBoxLayout;
    note_row->addSpacing(replace_toggle_->sizeHint().width());
    note_row->addWidget(note_label_, 1);

    replace_row_ = new QWidget(this);
    replace_row_->setObjectName(QStringLiteral("replace_row"));
    auto *replace_layout = new QHBoxLayout(replace_row_);
    replace_layout->setContentsMargins(0, 0, 0, 0);
    replace_layout->addSpacing(replace_toggle_->sizeHint().width());
    replace_layout->addWidget(replace_field_, 1);
    // Plain replace doubles as a search: when the selection is not a match, the first press moves
    // to the next one and a second press replaces it.
    const struct
    {
        const char *name;
        QString label;
        std::function<void()> run;
    } buttons[] = {
        {"replace", QStringLiteral("置換(&R)"), [this] { if (!replace_current()) find_next(); }},
        {"replace_and_find_next", QStringLiteral("置換して次へ(&N)"), [this] { replace_and_find_next(); }},
        {"replace_all", QStringLiteral("すべて置換(&A)"), [this] { replace_all(); }},
        {"replace_all_in_selection", QStringLiteral("選択範囲内を置換(&S)"), [this] { replace_all_in_selection(); }},
    };
    for (const auto &b : buttons) {
        auto *button = tool_button(replace_row_, b.label, QString());
        button->setObjectName(QString::fromLatin1(b.name));
        button->setAutoRaise(false);
        connect(button, &QToolButton::clicked, this, b.run);
        replace_layout->addWidget(button);
    }
    // Matches the unchecked toggle; from here on the row's visibility follows the toggle's signal
    // alone, so code that wants the row shown checks the toggle.
    replace_row_->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addLayout(find_row);
    layout->addLayout(options_row);
    layout->addWidget(replace_row_);
    layout->addLayout(note_row);
    // Tab goes from the search term straight to the replacement; while that row is hidden,
    // focusNextPrevChild passes over it.
    setTabOrder(find_field_, replace_field_);

    recount_timer_ = new QTimer(this);
    recount_timer_->setSingleShot(true);
    recount_timer_->setInterval(kRecountDelayMs);
    // An edit in the text must not pull the caret to a match, hence false here, while changes to
    // the term or the options pass true.
    connect(recount_timer_, &QTimer::timeout, this, [this] { start_count(false); });

    connect(find_field_, &QLineEdit::textChanged, this, [this] {
        show_note(QString());
        start_count(true);
    });
    for (QCheckBox *box : {case_box_, word_box_, regex_box_, folding_box_})
        connect(box, &QCheckBox::toggled, this, [this] { start_count(true); });
    connect(replace_toggle_, &QToolButton::toggled, replace_row_, &QWidget::setVisible);
    connect(previous, &QToolButton::clicked, this, &FindBar::find_previous);
    connect(next, &QToolButton::clicked, this, &FindBar::find_next);
    connect(close, &QToolButton::clicked, this, &FindBar::close_bar);
    // Has to come after all controls are created, since findChildren sees only those that exist
    // now. The two line edits are among them, which is how eventFilter gets their Return and
    // Escape keys.
    for (QWidget *child : findChildren<QWidget *>())
        if (child->focusPolicy() & Qt::TabFocus)
            child->installEventFilter(this);

    follow_document(editor_->document());
    // Before the editor shows the new text, so nothing found in the old one is shown in it.
    connect(editor_, &DragDropTextEdit::document_replaced, this, [this](QTextDocument *document) {
        follow_document(document);
        document_changed();
    });
    connect(editor_, &QTextEdit::cursorPositionChanged, this, &FindBar::follow_selection);
    connect(editor_->verticalScrollBar(), &QScrollBar::valueChanged, this, &FindBar::schedule_highlights);
    editor_->viewport()->installEventFilter(this);
    // Kept as a plain address because eventFilter has to recognise the viewport without asking the
    // editor for it.
    viewport_ = editor_->viewport();
    hide();
}

FindBar::~FindBar()
{
    // A count still running gives up.
    latest_->store(~quint64(0));
}

TextSearch FindBar::current_search() const
{
    FindOptions options;
    options.match_case = case_box_->isChecked();
    options.whole_word = word_box_->isChecked();
    options.regular_expression = regex_box_->isChecked();
    options.japanese_folding = folding_box_->isChecked();
    return TextSearch(find_field_->text(), options);
}

const QString &FindBar::snapshot()
{
    // snapshot_revision_ starts at the highest value while revision_ starts at 0, so the first
    // call always fetches the text; afterwards one copy serves every count until the next edit.
    if (snapshot_revision_ != revision_) {
        // The editor keeps its whole text after every change anyway; sharing that copy spares a
        // long document a second one on every count.
        const QString &kept = editor_->previous_text;
        // characterCount includes the separator that ends the last block: a three-character text
        // reports 4. Only when the lengths agree is the kept text used, otherwise a fresh copy is
        // taken.
        snapshot_ = kept.size() == editor_->document()->characterCount() - 1 ? kept : editor_->toPlainText();
        snapshot_revision_ = revision_;
    }
    return snapshot_;
}

bool FindBar::counted() const
{
    // False from the launch of a background count until a result is adopted, the bar is closed, or
    // a newer request finds its term unusable.
    return !counting_;
}

int FindBar::match_count() const
{
    // Reads the last adopted results without looking at their age, so after an edit the old number
    // stands until the recount arrives.
    return results_ ? int(results_->matches.size()) : 0;
}

int FindBar::current_index() const
{
    return current_;
}

// Starts a new request and thereby retires every earlier one: the raised number is published in
// latest_ for the workers and kept in generation_ for this thread. Even an unusable term takes a
// number, so a count still running for the previous term cannot be adopted afterwards.
void FindBar::start_count(bool select_match)
{
    recount_timer_->stop();
    const TextSearch search = current_search();
    const quint64 generation = ++generation_;
    latest_->store(generation);
    counting_ = false;
    if (!search.usable()) {
        // Dropping the results here also blanks the label, and the signal is still sent, so a
        // listener waiting for the count is not left hanging by a broken expression.
        results_.reset();
        current_ = -1;
        show_note(search.error(), true);
        clear_highlights();
        update_labels();
        emit matches_counted();
        return;
    }
    if (note_is_error_)
        show_note(QString());
    const QString text = snapshot();
    const quint64 revision = revision_;
    // With folding on, the folded text of an unchanged document is made once, not per keystroke.
    std::shared_ptr<const SearchSubject> subject;
    // The generation is deliberately not compared: another term or option gives new matches, but
    // the folded text depends only on the document and the folding switch.
    if (results_ && results_->revision == revision && results_->subject->folded() == search.options().japanese_folding)
        subject = results_->subject;
    const std::shared_ptr<std::atomic<quint64>> latest = latest_;
    const QString term = search.term();
    const FindOptions options = search.options();
    // The worker compiles its own copy of the expression; what it shares with this thread (the text,
    // a folded text) is never changed again.
    QFuture<std::shared_ptr<const Computed>> counting = QtConcurrent::run([text, subject, term, options, generation, latest] {
        // Runs on the worker and uses only its own captures. `latest` is read relaxed because it
        // carries nothing but the wish to stop; the result itself travels through the future.
        return count_matches<Computed>(text, subject, TextSearch(term, options),
                                       [&] { return latest->load(std::memory_order_relaxed) != generation; });
    });
    counting_ = true;
    counting.then(this, [this, search, revision, generation, select_match](std::shared_ptr<const Computed> computed) {
        // A worker may finish before it notices a newer request, so its result can still arrive
        // here and is dropped by this comparison. The continuation runs on the bar's own thread,
        // which is why generation_ needs no lock.
        if (generation == generation_)
            adopt(std::move(computed), search, revision, select_match);
    });
}

void FindBar::adopt(std::shared_ptr<const Computed> computed, const TextSearch &search, quint64 revision,
                    bool select_first)
{
    // Stamped with the current generation, so callers must have ruled out an outdated count first.
    // `revision` is that of the counted text and may already be behind revision_ if the document
    // was edited meanwhile.
    results_ = std::make_unique<Results>(Results{generation_, revision, search, computed->subject, computed->matches});
    counting_ = false;
    current_ = -1;
    const std::vector<TextMatch> &matches = results_->matches;
    // If the text changed during the count the offsets no longer fit it, and no match is selected.
    // Otherwise the first match at or after origin_ is taken, wrapping round: with matches at 10
    // and 40, an origin of 25 gives index 1, and an origin of 50 gives 2, the size, which becomes
    // 0.
    if (select_first && revision == revision_ && !matches.empty()) {
        qsizetype index = first_match_from(matches, origin_);
        if (index == qsizetype(matches.size()))
            index = 0;
        select_match(int(index));
    } else {
        // follow_selection returns early when the selection is on no match, as current_ is already
        // -1, so label and highlights are refreshed here in either case.
        follow_selection();
        update_labels();
        update_highlights();
    }
    emit matches_counted();
}

const FindBar::Results *FindBar::current_results()
{
    // Both numbers must agree: the generation covers term and options, the revision covers the
    // text. The pointer returned stays good only until the next adopt or start_count replaces
    // results_.
    if (results_ && results_->generation == generation_ && results_->revision == revision_)
        return results_.get();
    const TextSearch search = current_search();
    if (!search.usable()) {
        show_note(search.error(), true);
        return nullptr;
    }
    // Asked for before the background count came in (or after an edit): counted here, and the
    // running count is no longer wanted.
    ++generation_;
    latest_->store(generation_);
    std::shared_ptr<const SearchSubject> subject;
    if (results_ && results_->revision == revision_)
        subject = results_->subject;
    // The empty function means the count cannot be cancelled and runs to its end on this thread.
    // Passing false leaves the selection alone, which matters because the callers read it
    // afterwards to decide where to search or what to replace.
    adopt(count_matches<Computed>(snapshot(), subject, search, {}), search, revision_, false);
    return results_.get();
}

void FindBar::select_match(int index)
{
    const TextMatch &m = results_->matches.at(index);
    // Set before the cursor moves: setTextCursor signals a new position, follow_selection then
    // finds this same index already current and returns without redoing the label and highlights.
    // The results must belong to the present text, and `index` must be in range.
    current_ = index;
    QTextCursor cursor = editor_->textCursor();
    cursor.setPosition(int(m.start));
    cursor.setPosition(int(m.end()), QTextCursor::KeepAnchor);
    editor_->setTextCursor(cursor);
    editor_->ensureCursorVisible();
    update_labels();
    update_highlights();
}

void FindBar::follow_document(QTextDocument *document)
{
    // The pointer clears itself when a document is destroyed, so there is nothing to disconnect in
    // that case or on the first call from the constructor.
    if (followed_document_)
        disconnect(followed_document_, &QTextDocument::contentsChange, this, nullptr);
    followed_document_ = document;
    // A signal reporting nothing removed and nothing added leaves the text as it was, so the
    // results keep their age.
    connect(followed_document_, &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed || added)
            document_changed();
    });
}

void FindBar::showEvent(QShowEvent *event)
{
    // The clear button reads its icon from the theme, a noticeable part of a start, for a bar
    // most sessions never open.
    if (!find_field_->isClearButtonEnabled())
        find_field_->setClearButtonEnabled(true);
    QWidget::showEvent(event);
}

void FindBar::open_find()
{
    const QTextCursor cursor = editor_->textCursor();
    QString selected = cursor.selectedText();
    const bool one_line = !selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)
                          && !selected.contains(QChar::LineSeparator) && !selected.contains(QLatin1Char('\n'));
    // The count runs over the editor's plain text, where no-break spaces are spaces.
    selected.replace(QChar::Nbsp, QLatin1Char(' '));
    // The start of the selection, not its end, so that the selected word itself is the first
    // match. origin_ then stays put while the term is typed: in "cat car", "ca" selects offset 0,
    // "car" moves to 4, and deleting the r returns to 0.
    origin_ = cursor.selectionStart();
    show();
    // A changed term starts its count through textChanged, so calling start_count as well would
    // count twice. An unchanged term sends no signal and needs the explicit call.
    if (one_line && selected != find_field_->text())
        find_field_->setText(selected);
    else
        start_count(true);
    find_field_->setFocus();
    find_field_->selectAll();
}

void FindBar::toggle_replace()
{
    if (!isHidden() && replace_toggle_->isChecked()) {
        replace_toggle_->setChecked(false);
        find_field_->setFocus();
        return;
    }
    replace_toggle_->setChecked(true);
    // open_find puts the focus in the search field, so the choice of field follows after it: the
    // replacement if there is a term, otherwise the term.
    if (isHidden())
        open_find();
    QLineEdit *field = find_field_->text().isEmpty() ? find_field_ : replace_field_;
    field->setFocus();
    field->selectAll();
}

void FindBar::close_bar()
{
    // Raising the number makes a running count give up and marks the held results as outdated, so
    // the next search counts again, though it can still reuse the folded text.
    ++generation_;
    latest_->store(generation_);
    counting_ = false;
    recount_timer_->stop();
    hide();
    clear_highlights();
    editor_->setFocus();
    editor_->ensureCursorVisible();
}

void FindBar::find_next()
{
    find_from_selection(true);
}

void FindBar::find_previous()
{
    find_from_selection(false);
}

void FindBar::find_from_selection(bool forward)
{
    if (find_field_->text().isEmpty()) {
        open_find();
        return;
    }
    // Only shown, not opened through open_find, which could replace the term with the current
    // selection.
    if (isHidden())
        show();
    const Results *results = current_results();
    if (!results)
        return;
    const std::vector<TextMatch> &matches = results->matches;
    if (matches.empty())
        return;
    const QTextCursor cursor = editor_->textCursor();
    qsizetype index = 0;
    QString note;
    // Forward looks from the end of the selection, so the selected match is not found again;
    // backward takes the one before the first match at or after its start. With matches at 5, 20
    // and 40 and 20 to 23 selected, forward gives index 2 and backward 0. From the match at 5,
    // backward reaches -1 and wraps to 2.
    if (forward) {
        index = first_match_from(matches, cursor.selectionEnd());
        if (index == qsizetype(matches.size())) {
            index = 0;
            note = QStringLiteral("先頭に戻って検索しました");
        }
    } else {
        index = first_match_from(matches, cursor.selectionStart()) - 1;
        if (index < 0) {
            index = qsizetype(matches.size()) - 1;
            note = QStringLiteral("末尾に戻って検索しました");
        }
    }
    show_note(note);
    // Later changes to the term or the options search from this match on, not from where the bar
    // was opened.
    origin_ = matches.at(index).start;
    select_match(int(index));
}

bool FindBar::replace_current()
{
    const Results *results = current_results();
    if (!results)
        return false;
    QTextCursor cursor = editor_->textCursor();
    const std::vector<TextMatch> &matches = results->matches;
    // The selection must cover one match exactly; a bare caret, part of a match or a wider
    // selection changes nothing and returns false.
    const qsizetype index = first_match_from(matches, cursor.selectionStart());
    if (!cursor.hasSelection() || index == qsizetype(matches.size()) || matches.at(index).start != cursor.selectionStart()
        || matches.at(index).end() != cursor.selectionEnd())
        return false;
    // Worked out before the edit, because match and captures refer to the text as counted.
    const QString text = results->search.replacement_for(*results->subject, matches.at(index), replace_field_->text());
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    editor_->setTextCursor(cursor);
    text_replaced_();
    origin_ = cursor.position();
    // The edit has made the results outdated and started the recount timer; counting now stops
    // that timer and fills in the new number without moving the caret.
    start_count(false);
    return true;
}

void FindBar::replace_and_find_next()
{
    // The return value is not needed: with no match selected this is simply a search. After a
    // replacement, find_next counts the changed text at once and continues from the caret behind
    // the new text, so a replacement containing the term is not matched again.
    replace_current();
    find_next();
}

int FindBar::replace_all()
{
    return replace_range(0, -1, false);
}

int FindBar::replace_all_in_selection()
{
    const QTextCursor cursor = editor_->textCursor();
    if (!cursor.hasSelection()) {
        show_note(QStringLiteral("選択範囲がありません"));
        return 0;
    }
    return replace_range(cursor.selectionStart(), cursor.selectionEnd(), true);
}

int FindBar::replace_range(qsizetype from, qsizetype to, bool keep_selected)
{
    const Results *results = current_results();
    if (!results)
        return 0;
    // The whole plan is made against the unchanged text before anything is edited, so inserted
    // text is never searched and captures come from the original.
    const std::vector<PlannedReplacement> plan =
        plan_replace_all(*results->subject, results->search, replace_field_->text(), from, to);
    if (plan.empty()) {
        show_note(QStringLiteral("置換する文字列が見つかりません"));
        return 0;
    }
    QScrollBar *vertical = editor_->verticalScrollBar();
    QScrollBar *horizontal = editor_->horizontalScrollBar();
    const int kept_vertical = vertical->value();
    const int kept_horizontal = horizontal->value();
    clear_highlights();
    // From the end backwards, so the planned offsets stay valid; one edit block is one undo step
    // and one change signal, however many places change.
    editor_->run_without_deletion_check([&] {
        QTextCursor cursor(editor_->document());
        cursor.beginEditBlock();
        for (auto r = plan.rbegin(); r != plan.rend(); ++r) {
            cursor.setPosition(int(r->range.start));
            cursor.setPosition(int(r->range.end()), QTextCursor::KeepAnchor);
            cursor.insertText(r->text);
        }
        cursor.endEditBlock();
    });
    // Only used with a real end offset, never with the -1 that stands for the end of the document.
    // Turning two matches of 2 characters into 3 each makes grown 2, so a selection from 10 to 30
    // becomes 10 to 32.
    if (keep_selected) {
        // The selection covers the replaced text, ready for another pass.
        qsizetype grown = 0;
        for (const PlannedReplacement &r : plan)
            grown += r.text.size() - r.range.length;
        QTextCursor selection = editor_->textCursor();
        selection.setPosition(int(from));
        selection.setPosition(int(to + grown), QTextCursor::KeepAnchor);
        editor_->setTextCursor(selection);
    }
    // Put back after both the edit and the new selection, so neither leaves the view in another
    // place.
    vertical->setValue(kept_vertical);
    horizontal->setValue(kept_horizontal);
    text_replaced_();
    show_note(QStringLiteral("%1 件を置換しました").arg(plan.size()));
    start_count(false);
    return int(plan.size());
}

void FindBar::follow_selection()
{
    // Between an edit and its recount the offsets describe an older text, so the selection is not
    // compared with them.
    if (isHidden() || !results_ || results_->generation != generation_ || results_->revision != revision_)
        return;
    const QTextCursor cursor = editor_->textCursor();
    const std::vector<TextMatch> &matches = results_->matches;
    const qsizetype index = first_match_from(matches, cursor.selectionStart());
    const bool on_match = cursor.hasSelection() && index < qsizetype(matches.size())
                          && matches.at(index).start == cursor.selectionStart()
                          && matches.at(index).end() == cursor.selectionEnd();
    const int now = on_match ? int(index) : -1;
    if (now == current_)
        return;
    current_ = now;
    update_labels();
    update_highlights();
}

void FindBar::document_changed()
{
    // Counted even while the bar is hidden, otherwise reopening it could take old results or an
    // old text copy for current ones. Only the recount is left out, since opening the bar starts
    // one.
    ++revision_;
    if (isHidden())
        return;
    current_ = -1;
    clear_highlights();
    recount_timer_->start();
}

void FindBar::update_labels()
{
    QString text;
    if (results_ && !find_field_->text().isEmpty()) {
        const int count = int(results_->matches.size());
        if (count == 0)
            text = QStringLiteral("一致なし");
        else if (current_ >= 0)
            text = QStringLiteral("%1 / %2").arg(current_ + 1).arg(count);
        else
            text = QStringLiteral("%1 件").arg(count);
    }
    count_label_->setText(text);
}

void FindBar::update_highlights()
{
    if (isHidden() || !results_ || results_->generation != generation_ || results_->revision != revision_) {
        clear_highlights();
        return;
    }
    const qreal top = editor_->verticalScrollBar()->value();
    QTextDocument *document = editor_->document();
    // The blocks in the view from the editor's layout, laying nothing out: a hit test (or
    // cursorForPosition) lays out what it finds.
    const qsizetype first = laid_out_block_above(document, top).position();
    const QTextBlock bottom = laid_out_block_above(document, top + editor_->viewport()->height());
    const qsizetype last = bottom.isValid() ? bottom.position() + bottom.length() : document->characterCount();
    const qsizetype low = std::max<qsizetype>(0, first - kHighlightMargin);
    const qsizetype high = last + kHighlightMargin;
    const std::vector<TextMatch> &matches = results_->matches;
    qsizetype index = first_match_from(matches, low);
    if (index > 0 && matches.at(index - 1).end() > low)
        --index;
    QList<QTextEdit::ExtraSelection> selections;
    for (; index < qsizetype(matches.size()) && matches.at(index).start < high && selections.size() < kMaxHighlights;
         ++index) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(editor_->document());
        selection.cursor.setPosition(int(matches.at(index).start));
        selection.cursor.setPosition(int(matches.at(index).end()), QTextCursor::KeepAnchor);
        selection.format.setBackground(index == current_ ? kCurrentColour : kMatchColour);
        selections.append(selection);
    }
    editor_->setExtraSelections(selections);
    highlighted_ = !selections.isEmpty();
}

void FindBar::schedule_highlights()
{
    // After the repaint the move asked for, which lays out the part of the text now shown.
    if (highlights_scheduled_ || isHidden())
        return;
    highlights_scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        highlights_scheduled_ = false;
        update_highlights();
    });
}

void FindBar::clear_highlights()
{
    // The flag records whether the bar's last call left highlights in place, which spares the
    // editor a pointless update on each keystroke.
    if (!highlighted_)
        return;
    editor_->setExtraSelections({});
    highlighted_ = false;
}

void FindBar::show_note(const QString &text, bool error)
{
    // The style sheet is only touched when the kind of note changes, not for every new text.
    if (error != note_is_error_)
        note_label_->setStyleSheet(error ? QStringLiteral("color: #c00000;") : QString());
    note_is_error_ = error;
    note_label_->setText(text);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Compared, never called: while the editor is being destroyed the viewport's last events
    // still pass here, after the scroll area's part of the editor is gone.
    if (watched == viewport_) {
        if (event->type() == QEvent::Resize && !isHidden())
            schedule_highlights();
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Backtab) {
        // The editor's Shift+Tab works from anywhere in the window; inside the bar the key moves
        // the focus back instead.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress || (watched != find_field_ && watched != replace_field_))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        close_bar();
        return true;
    }
    if (!is_return(key))
        return false;
    // Return in the replacement field replaces and moves on, with or without Shift; only in the
    // search field does Shift reverse the direction.
    if (watched == replace_field_)
        replace_and_find_next();
    else if (key->modifiers() & Qt::ShiftModifier)
        find_previous();
    else
        find_next();
    return true;
}

bool FindBar::focusNextPrevChild(bool next)
{
    QWidget *from = QApplication::focusWidget();
    if (!from || !isAncestorOf(from))
        return QWidget::focusNextPrevChild(next);
    // The focus chain runs through the whole window, so widgets outside the bar and those in a
    // hidden replace row are stepped over. Coming back to the start without a candidate still
    // returns true, which keeps the focus inside the bar.
    for (QWidget *w = from;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == from)
            return true;
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close_bar();
    // The bar sits inside the editor: nothing typed here may reach the text.
    event->accept();
}
