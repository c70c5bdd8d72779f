/*
 * Brings back what an earlier run left behind: unsaved text from orphaned snapshots, and the
 * layout, zoom and document recorded in session.json. offer_recovery lets the user choose a
 * snapshot and hands it to restore_recovery_snapshot, which puts the text into the editor as a
 * modified document. save_session and restore_session are the two halves of a round trip through
 * SessionRecord; the document it names is read again from its file with _load_file and so counts
 * as unmodified.
 */
#include "app/penwick.h"

#include "core/console.h"
#include "documents/atomic_file.h"
#include "documents/document_files.h"
#include "documents/document_recovery.h"
#include "documents/recovery_dialog.h"
#include "documents/session_record.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/writing_instruments.h"
#include "preview/preview_browser.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

namespace {
const QString kRecoveryTag = QStringLiteral("recovery");
const QString kSessionTag = QStringLiteral("session");
// A session record is a few hundred bytes; anything much larger is not one.
constexpr qint64 kLargestSession = 1024 * 1024;
} // namespace

void Penwick::offer_recovery()
{
    if (!recovery)
        return;
    for (;;) {
        // Fetched anew in each round, because a discarded snapshot is gone and the row numbers
        // have shifted.
        const QList<DocumentRecovery::Orphan> orphans = recovery->orphans();
        if (orphans.isEmpty())
            return;
        QList<RecoveryDialog::Row> rows;
        for (const DocumentRecovery::Orphan &orphan : orphans) {
            const RecoverySnapshot &s = orphan.snapshot;
            // The last field compares the snapshot's base with the file as it is now, so the user
            // is warned before restoring text over newer contents. For an untitled snapshot it
            // stays false.
            rows.append(RecoveryDialog::Row{
                s.path ? QFileInfo(*s.path).fileName() : QStringLiteral("無題"),
                QLocale().toString(s.saved_at.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                snapshot_preview_line(s.text),
                s.path && document_changed_since(s, recovery_base_of(*s.path))});
        }
        RecoveryDialog dialog(rows, this);
        dialog.exec();
        const int row = dialog.selected_row();
        // Rows were appended in the order of orphans, so the row number indexes both lists. It is
        // -1 when nothing is selected, which is treated like Later.
        if (dialog.choice() == RecoveryDialog::Choice::Later || row < 0 || row >= orphans.size())
            return;
        if (dialog.choice() == RecoveryDialog::Choice::Discard) {
            recovery->remove_orphan(orphans[row].file);
            console::log(kRecoveryTag, QStringLiteral("discarded a snapshot of %1")
                                           .arg(orphans[row].snapshot.path.value_or(QStringLiteral("an untitled document"))));
            continue;
        }
        // One window holds one document: the others wait for the next start.
        restore_recovery_snapshot(orphans[row].file, orphans[row].snapshot);
        return;
    }
}

// When the user cancels the question about unsaved changes, this returns before anything is
// touched and the orphan's file stays on disk.
void Penwick::restore_recovery_snapshot(const QString &file, const RecoverySnapshot &snapshot)
{
    if (!check_save_before_action())
        return;
    _suppress_modify_flag = true;
    editor->clear();
    markdown_content.clear();
    editor->setPlainText(snapshot.text);
    markdown_content = editor->toPlainText();
    _suppress_modify_flag = false;
    // Unsaved, as it was when the program ended: the file itself is written only by a save.
    current_file = snapshot.path;
    is_modified = true;
    if (snapshot.path)
        remember_file_info(*snapshot.path);
    else
        last_file_name.clear();
    update_window_title(snapshot.path.value_or(QString()));
    update_preview();
    if (recovery) {
        // The base passed on is the one recorded in the snapshot, not one taken from the file now,
        // so that a change made on disk in between is not forgotten.
        recovery->keep_base(snapshot.base);
        // Taken over under this program's own name before the orphan goes, so there is no moment
        // without a copy on disk.
        recovery->snapshot_now();
        recovery->flush();
        recovery->remove_orphan(file);
    }
    status_bar->showMessage(
        QStringLiteral("Recovered unsaved text: %1").arg(snapshot.path.value_or(QStringLiteral("Untitled"))));
}

QString Penwick::session_file() const
{
    return QDir(app_dir).filePath(QStringLiteral("session.json"));
}

// Parts of the window that do not exist are skipped, and their fields keep the record's defaults.
// A failed write is logged and otherwise ignored, so it does not stop the caller.
void Penwick::save_session()
{
    SessionRecord record;
    record.geometry = saveGeometry();
    if (splitter)
        record.splitter_sizes = splitter->sizes();
    record.zoom_steps = zoom_steps_applied;
    record.document = current_file;
    record.outline_visible = instruments && instruments->outline_dock()->isVisible();
    if (editor) {
        record.caret = editor->textCursor().position();
        record.editor_scroll = editor->verticalScrollBar()->value();
    }
    QString error;
    if (!write_file_atomically(session_file(), session_to_bytes(record), &error))
        console::log(kSessionTag, QStringLiteral("session.json could not be written: %1").arg(error));
}

// Layout, zoom and outline are restored whatever reopen_document says; it decides only whether the
// recorded document is loaded too.
void Penwick::restore_session(bool reopen_document)
{
    const QFileInfo info(session_file());
    if (!info.isFile())
        return;
    QFile file(info.filePath());
    // The size is tested before readAll, so an oversized file is not pulled into memory.
    if (info.size() > kLargestSession || !file.open(QIODevice::ReadOnly)) {
        console::log(kSessionTag, QStringLiteral("session.json was ignored"));
        return;
    }
    // A damaged record reads as empty and is replaced at the next clean close.
    const SessionRecord record = session_from_bytes(file.readAll());
    if (!record.geometry.isEmpty())
        restoreGeometry(record.geometry);
    // Sizes are applied only as a pair; a record without them, or with another number of panes,
    // leaves the splitter as it is.
    if (splitter && record.splitter_sizes.size() == 2)
        splitter->setSizes(record.splitter_sizes);
    if (preview && record.zoom_steps) {
        // The preview zooms relative to its present state, so only the difference is applied. With
        // 1 step applied and 4 recorded it zooms in by 3; with -1 recorded it zooms out by 2.
        const int difference = *record.zoom_steps - zoom_steps_applied;
        if (difference > 0)
            preview->zoomIn(difference);
        else if (difference < 0)
            preview->zoomOut(-difference);
        zoom_steps_applied = *record.zoom_steps;
    }
    if (instruments)
        instruments->outline_dock()->setVisible(record.outline_visible);
    if (!reopen_document || !record.document || !is_valid_document_file(*record.document))
        return;
    // _load_file has already reported the failure, and the title and remembered path still
    // describe the earlier state.
    if (!_load_file(*record.document))
        return;
    remember_file_info(*record.document);
    update_window_title(*record.document);
    // After the load's own caret reset (100 ms), so the place it sets is the one that stays.
    QPointer<DragDropTextEdit> target = editor;
    // Copied by value into the lambda, because record no longer exists when the timer fires.
    const int caret = record.caret;
    const int scroll = record.editor_scroll;
    QTimer::singleShot(150, this, [target, caret, scroll] {
        if (!target)
            return;
        QTextCursor cursor = target->textCursor();
        // The file may have become shorter since the session was saved. characterCount includes
        // the final paragraph separator: a text of 10 characters counts 11, so the last valid
        // position is 10, and a recorded caret of 25 ends up there.
        cursor.setPosition(std::min(caret, target->document()->characterCount() - 1));
        target->setTextCursor(cursor);
        // Set last, because placing the cursor can itself scroll the view to make the caret
        // visible.
        target->verticalScrollBar()->setValue(scroll);
    });
}
