/*
 * Keeps an outline panel and a status bar count in step with a text editor. Each text given to
 * analyse gets a number, is parsed and counted on the worker, and comes back to the application's
 * thread, where adopt keeps it if that number is still the newest. Rows of the list and entries of
 * headings_ share one order, which jump_to and mark_current_heading rely on when they use a row as
 * an index.
 */
#include "editor/writing_instruments.h"
#include "core/cross_thread.h"

#include "core/serial_worker.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QListWidget>
#include <QLocale>
#include <QMainWindow>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>

namespace {
// Counting a selection this long on the UI thread stays well inside a frame.
constexpr qsizetype kLongestSelectionCountedAtOnce = 200000;

QString number(qsizetype n)
{
    // Fixed to Japanese rather than the system's locale, so the digits are grouped alike
    // everywhere: 12345 becomes 12,345.
    return QLocale(QLocale::Japanese).toString(qlonglong(n));
}
} // namespace

// The window owns this object and the dock, and the status bar owns the button, so the raw
// pointers here are never deleted by hand. The editor is held through a QPointer because it may go
// first.
WritingInstruments::WritingInstruments(QMainWindow *window, QTextEdit *editor, QStatusBar *status_bar,
                                       std::function<void(const QString &)> show_details)
    : QObject(window), editor_(editor), worker_(std::make_unique<SerialWorker>(QStringLiteral("outline and counts")))
{
    dock_ = new QDockWidget(QStringLiteral("アウトライン"), window);
    // QMainWindow::saveState and restoreState recognise a dock by its object name, so changing it
    // loses the stored position.
    dock_->setObjectName(QStringLiteral("outline_dock"));
    dock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    list_ = new QListWidget(dock_);
    list_->setObjectName(QStringLiteral("outline_list"));
    dock_->setWidget(list_);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock_);
    dock_->hide();
    // Where a single click also activates an item, both signals arrive and the jump runs twice,
    // ending at the same place.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { jump_to(list_->row(item)); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { jump_to(list_->row(item)); });

    counts_ = new QToolButton(status_bar);
    counts_->setObjectName(QStringLiteral("counts_button"));
    counts_->setAutoRaise(true);
    counts_->setToolTip(QStringLiteral("クリックで詳細"));
    status_bar->addPermanentWidget(counts_);
    connect(counts_, &QToolButton::clicked, this, [this, show_details] {
        if (show_details)
            show_details(details_text());
    });
    refresh_counts_label();

    connect(editor, &QTextEdit::cursorPositionChanged, this, &WritingInstruments::mark_current_heading);
    connect(editor, &QTextEdit::selectionChanged, this, [this] {
        if (!editor_)
            return;
        const QTextCursor cursor = editor_->textCursor();
        // Measured in UTF-16 units, not in the grapheme clusters shown to the user, since only the
        // cost of counting is being judged.
        const qsizetype length = cursor.selectionEnd() - cursor.selectionStart();
        if (length == 0) {
            // -1 hides the selection part of the label. A selection of nothing but spaces gives 0
            // and is still shown.
            selection_characters_ = -1;
        } else if (length <= kLongestSelectionCountedAtOnce) {
            // Qt hands a selection over with U+2029 between its lines.
            selection_characters_ = count_characters(cursor.selectedText().replace(QChar(0x2029), QLatin1Char('\n')));
        } else {
            selection_characters_ = -1;
            QPointer<WritingInstruments> self(this);
            const quint64 generation = requested_;
            worker_->post([self, generation, text = cursor.selectedText().replace(QChar(0x2029), QLatin1Char('\n'))] {
                const qsizetype n = count_characters(text);
                // The pointer is tested inside the posted function, on the thread where the
                // widgets live. The count is dropped if analyse ran in between or the selection is
                // gone.
                cross_thread::post(QCoreApplication::instance(), [self, generation, n] {
                    if (self && self->requested_ == generation && self->editor_ && self->editor_->textCursor().hasSelection()) {
                        self->selection_characters_ = n;
                        self->refresh_counts_label();
                    }
                });
            });
        }
        refresh_counts_label();
    });
}

// Defined here because the header only declares SerialWorker, and unique_ptr needs the complete
// type to delete it.
WritingInstruments::~WritingInstruments() = default;

void WritingInstruments::analyse(const QString &text)
{
    const quint64 generation = ++requested_;
    // With texts 1, 2 and 3 sent in quick succession, a job for 1 or 2 that has not begun reads 3
    // here and returns at once. The job holds its own share of the counter, so it can read it even
    // after this object is gone.
    latest_->store(generation);
    QPointer<WritingInstruments> self(this);
    worker_->post([self, latest = latest_, generation, text] {
        // A newer text is already on its way: this one would only be thrown away.
        if (latest->load() != generation)
            return;
        QList<Heading> headings = extract_headings(text);
        TextCounts counts = count_text(text);
        cross_thread::post(QCoreApplication::instance(),
                                  [self, generation, headings = std::move(headings), counts]() mutable {
                                      if (self)
                                          self->adopt(generation, std::move(headings), counts);
                                  });
    });
}

void WritingInstruments::adopt(quint64 generation, QList<Heading> headings, TextCounts counts)
{
    // A text can be overtaken after the worker's own check, while it is being parsed, so the
    // number is compared once more.
    if (generation != requested_)
        return;
    bool same_titles = headings.size() == headings_.size();
    for (qsizetype i = 0; same_titles && i < headings.size(); ++i)
        same_titles = headings[i].level == headings_[i].level && headings[i].title == headings_[i].title;
    // Replaced even when the titles match, because the positions have moved and jumps would
    // otherwise land in the old places.
    headings_ = std::move(headings);
    text_counts_ = counts;
    // Typing inside a section moves positions only: the list stays as it is.
    if (!same_titles) {
        list_->setUpdatesEnabled(false);
        list_->clear();
        // Two spaces for every level below the first: level 1 gets none, level 3 gets four.
        for (const Heading &h : headings_)
            list_->addItem(QString(2 * (h.level - 1), QLatin1Char(' ')) + h.title);
        list_->setUpdatesEnabled(true);
    }
    mark_current_heading();
    refresh_counts_label();
    emit analysed();
}

void WritingInstruments::jump_to(int index)
{
    if (!editor_ || index < 0 || index >= headings_.size())
        return;
    QTextCursor cursor = editor_->textCursor();
    // The text may have shrunk since it was analysed. characterCount includes the final paragraph
    // separator, so with a count of 101 the last valid position is 100.
    cursor.setPosition(std::min<qsizetype>(headings_[index].position, editor_->document()->characterCount() - 1));
    // From the end, so the heading comes to rest at the top of the editor rather than the bottom.
    editor_->moveCursor(QTextCursor::End);
    editor_->setTextCursor(cursor);
    editor_->ensureCursorVisible();
    editor_->setFocus();
}

void WritingInstruments::mark_current_heading()
{
    if (!editor_ || headings_.isEmpty())
        return;
    const int index = heading_at(headings_, editor_->textCursor().position());
    if (index != list_->currentRow()) {
        // The row follows the caret here, so no currentRowChanged goes out as if the user had
        // picked it. An index of -1, above the first heading, clears the current row.
        const QSignalBlocker quiet(list_);
        list_->setCurrentRow(index);
    }
}

void WritingInstruments::refresh_counts_label()
{
    QString text = QStringLiteral("文字数: %1").arg(number(text_counts_.characters));
    if (selection_characters_ >= 0)
        text += QStringLiteral("（選択: %1）").arg(number(selection_characters_));
    counts_->setText(text);
}

QString WritingInstruments::details_text() const
{
    const TextCounts &c = text_counts_;
    // The numbers fill %1 to %6 by their order in the call, so a new line in the text needs its
    // argument in the same place.
    return QStringLiteral("文字数（空白を除く）: %1\n文字数（空白を含む）: %2\n単語数（欧文）: %3\n行数: %4\n段落数: %5\n"
                          "原稿用紙換算（400字詰め）: %6枚")
        .arg(number(c.characters), number(c.characters_with_spaces), number(c.latin_words), number(c.lines),
             number(c.paragraphs), number(c.manuscript_pages));
}
