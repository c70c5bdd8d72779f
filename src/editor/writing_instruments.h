#pragma once
#include "editor/writing_measures.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

class QDockWidget;
class QListWidget;
class QMainWindow;
class QStatusBar;
class QTextEdit;
class QToolButton;
class SerialWorker;

// The outline panel and the counts in the status bar. Both are worked out from a copy of the
// text on a thread of their own, after the text was taken over (the preview's debounce), never
// on a keystroke; the UI thread only adopts the result.
class WritingInstruments : public QObject
{
    Q_OBJECT
public:
    WritingInstruments(QMainWindow *window, QTextEdit *editor, QStatusBar *status_bar,
                       std::function<void(const QString &)> show_details);
    ~WritingInstruments() override;

    QDockWidget *outline_dock() const { return dock_; }
    QListWidget *outline_list() const { return list_; }
    QToolButton *counts_button() const { return counts_; }
    const QList<Heading> &headings() const { return headings_; }
    const TextCounts &counts() const { return text_counts_; }

    // The text was taken over: its outline and counts are worked out in the background.
    void analyse(const QString &text);
    // Moves the caret to a heading and shows it at the top of the editor.
    void jump_to(int index);
    // The counts in full, as the details box shows them.
    QString details_text() const;

signals:
    void analysed();  // a newer result was adopted (tests and the benchmark wait on it)

private:
    void adopt(quint64 generation, QList<Heading> headings, TextCounts counts);
    void mark_current_heading();
    void refresh_counts_label();

    QPointer<QTextEdit> editor_;
    QDockWidget *dock_ = nullptr;
    QListWidget *list_ = nullptr;
    QToolButton *counts_ = nullptr;
    std::unique_ptr<SerialWorker> worker_;
    quint64 requested_ = 0;
    // The newest generation asked for, read by the worker to skip texts already overtaken.
    std::shared_ptr<std::atomic<quint64>> latest_ = std::make_shared<std::atomic<quint64>>(0);
    QList<Heading> headings_;
    TextCounts text_counts_;
    qsizetype selection_characters_ = -1;
};
