/*
 * Creates, opens and saves the window's document and reports failures in the status bar, the
 * console or a dialog. New, open and open-by-path first pass through check_save_before_action,
 * which may save or stop them; loading itself does not ask. _load_file reads and checks the text
 * before it touches the editor, so a refused file leaves the current document in place. After a
 * successful load or save, current_file, is_modified and the recovery base are brought into line,
 * so that they speak of the same file.
 */
#include "app/penwick.h"
#include "documents/document_recovery.h"

#include "core/bounded_wait.h"
#include "core/console.h"
#include "core/describe.h"
#include "app/user_prompts.h"
#include "documents/document_files.h"
#include "documents/document_limits.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/editor_document_build.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

namespace {

const QString kMarkdownFilter = QStringLiteral("Markdown files (*.md);;All files (*.*)");

// Writes the editor's text to the path; a failure goes to the status bar and the console.
bool write_editor_text(Penwick &window, const QString &path, const QString &tag)
{
    QString error;
    // toRawText keeps no-break spaces, which toPlainText would turn into ordinary ones, but it
    // separates paragraphs with U+2029 instead of a line feed. That is why the text passes through
    // text_to_save before it is written.
    if (write_document(path, text_to_save(window.editor->document()->toRawText()), &error))
        return true;
    const QString message = QStringLiteral("Error saving file: %1").arg(error);
    console::log(tag, message);
    window.status_bar->showMessage(message);
    return false;
}

} // namespace

// True means the pending action may go on: nothing was modified, the user answered No, or Yes led
// to a completed save. Cancel gives false, and callers then return without changing anything.
bool Penwick::check_save_before_action()
{
    if (!is_modified)
        return true;
    const QMessageBox::StandardButton answer =
        prompts().question(this, QStringLiteral("保存確認"), QStringLiteral("編集されています。保存しますか？"),
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        save_file();
        // The user asked for the text to be kept: when the save did not happen (Save As cancelled,
        // write failed) the pending action must not throw the text away.
        return !is_modified;
    }
    return answer == QMessageBox::No;
}

void Penwick::new_file()
{
    if (!check_save_before_action())
        return;
    try {
        _suppress_modify_flag = true;
        editor->clear();
        markdown_content.clear();
        current_file.reset();
        is_modified = false;
        // last_file_path stays as it is, so the next open dialog still starts in the folder used
        // last.
        last_file_name.clear();
        if (recovery) {
            recovery->discard();
            // An untitled document has no file on disk to be compared with, hence no base.
            recovery->set_base(std::nullopt);
        }
        update_window_title();
        update_preview();
        status_bar->showMessage(QStringLiteral("New file created"));
    } catch (const std::exception &e) {
        console::log(QStringLiteral("new_file"), describe(e));
    }
    // This stands after the catch block so that a std::exception thrown above cannot leave the
    // flag set, which would keep later edits from being noticed.
    _suppress_modify_flag = false;
}

void Penwick::open_file()
{
    if (!check_save_before_action())
        return;
    try {
        const QString path = prompts().open_file_name(this, QStringLiteral("Open Markdown File"), last_file_path,
                                                      kMarkdownFilter);
        // An empty path means the dialog was cancelled; the document stays as it was.
        if (path.isEmpty())
            return;
        _load_file(path);
        remember_file_info(path);
        update_window_title(path);
    } catch (const std::exception &e) {
        const QString message = QStringLiteral("Error opening file: %1").arg(describe(e));
        console::log(QStringLiteral("open_file"), message);
        status_bar->showMessage(message);
    }
}

// Opens a path that is already known, such as an entry of the frequently used menu. The question
// about unsaved changes comes before the check of the file, so it is asked even when the file is
// then turned down.
void Penwick::open_file_from_path(const QString &path)
{
    if (!check_save_before_action())
        return;
    try {
        if (!_is_valid_file(path)) {
            prompts().warning(this, QStringLiteral("Invalid File"),
                              QStringLiteral("Please drop a text file (.txt, .md, .markdown) or any readable text file."));
            return;
        }
        _load_file(path);
        remember_file_info(path);
        update_window_title(path);
        // The QPointer becomes null if the editor is destroyed before the timers fire. Both delays
        // are longer than the 100 ms after which a successful load restores the cursor state, so
        // focus and the cursor update come after it.
        QPointer<DragDropTextEdit> target = editor;
        QTimer::singleShot(200, this, [target] {
            if (target)
                target->setFocus();
        });
        QTimer::singleShot(300, this, [target] {
            if (target)
                target->_force_cursor_update();
        });
    } catch (const std::exception &e) {
        console::log(QStringLiteral("open_file_from_path"), describe(e));
        prompts().critical(this, QStringLiteral("Error"), QStringLiteral("Failed to open file: %1").arg(describe(e)));
    }
}

bool Penwick::_is_valid_file(const QString &path)
{
    return is_valid_document_file(path);
}

// Returns true once the text is in the editor and the document state has been updated. Each return
// of false comes before current_file, the editor and recovery are touched, so callers can rely on
// the old document still being there. It does not ask about unsaved changes; that is up to the
// caller.
bool Penwick::_load_file(const QString &path)
{
    // Used for files that exceed a limit: besides the log and the status bar it opens a warning
    // dialog. A failed read, further down, is reported without a dialog.
    const auto refuse = [this](const QString &reason) {
        const QString message = QStringLiteral("Error loading file: %1").arg(reason);
        console::log(QStringLiteral("_load_file"), message);
        status_bar->showMessage(message);
        prompts().warning(this, QStringLiteral("文書を開けません"),
                          QStringLiteral("%1。\nファイルはそのままです。").arg(reason));
        return false;
    };
    // The size comes from the file system, so a file refused here is never read into memory. The
    // limits on the text itself can only be tested after reading.
    if (const auto reason = document_file_refusal(QFileInfo(path).size(), env().document_limits))
        return refuse(*reason);
    // A long file is read, checked and built into the editor's document on a worker thread:
    // more than a second of the window's thread for ten megabytes.
    const bool aside = QFileInfo(path).size() >= env().document_limits.built_aside_from;
    QString error;
    std::optional<QString> text;
    std::optional<QString> refusal;
    BuiltEditorDocument built;
    if (aside) {
        status_bar->showMessage(QStringLiteral("読み込み中: %1").arg(path));
        // Limits, look and owning thread are collected here, on the calling thread, so the worker
        // needs neither env() nor the editor. Inside the lambda QThread::currentThread() would
        // name the worker instead.
        const DocumentLimits limits = env().document_limits;
        const EditorDocumentLook look = editor->document_look();
        QThread *owner = QThread::currentThread();
        // The lambda writes to this function's locals by reference and the code below reads them
        // straight away, so this depends on run_aside returning only when the work is done.
        run_aside([&] {
            text = read_document_text(path, &error);
            if (text)
                refusal = document_text_refusal(*text, limits);
            if (text && !refusal) {
                built = build_editor_document(*text, look, owner);
                // clear() empties the string but leaves the optional set, so the !text test below
                // still sees a successful read.
                text->clear();  // the document holds it now
            }
        });
    } else {
        text = read_document_text(path, &error);
        if (text)
            refusal = document_text_refusal(*text, env().document_limits);
    }
    if (!text) {
        const QString message = QStringLiteral("Error loading file: %1").arg(error);
        console::log(QStringLiteral("_load_file"), message);
        status_bar->showMessage(message);
        return false;
    }
    if (refusal)
        return refuse(*refusal);
    current_file = path;
    _suppress_modify_flag = true;
    markdown_content.clear();
    if (aside) {
        // What the editor gives back, not the file's text: the refresh compares with it, and a
        // character the editor turns into a line break must not count as an edit.
        QString shown = built.plain_text;
        // The plain text was copied out first because the move gives the contents of built away.
        editor->adopt_document(std::move(built));
        markdown_content = std::move(shown);
    } else {
        editor->clear();
        editor->setPlainText(*text);
        markdown_content = editor->toPlainText();
    }
    is_modified = false;
    _suppress_modify_flag = false;
    if (recovery) {
        recovery->discard();
        recovery->set_base(path);
    }
    QPointer<DragDropTextEdit> target = editor;
    QTimer::singleShot(100, this, [target] {
        if (target)
            target->restore_cursor_state();
    });
    update_preview();
    status_bar->showMessage(QStringLiteral("Loaded: %1").arg(path));
    return true;
}

// Returns nothing; callers such as check_save_before_action learn the outcome from is_modified,
// which is cleared only after the write succeeded.
void Penwick::save_file()
{
    if (!current_file) {
        save_as_file();
        return;
    }
    const QString path = *current_file;
    if (!write_editor_text(*this, path, QStringLiteral("save_file")))
        return;
    is_modified = false;
    if (recovery) {
        recovery->discard();
        recovery->set_base(path);
    }
    remember_file_info(path);
    update_window_title(path);
    status_bar->showMessage(QStringLiteral("Saved: %1").arg(path));
}

// The document changes its file only after the write succeeded: a cancelled dialog or a failed
// write leaves current_file, the title and the modified state as they were.
void Penwick::save_as_file()
{
    const QString path = prompts().save_file_name(this, QStringLiteral("Save Markdown File"),
                                                  get_save_as_default_path(), kMarkdownFilter);
    if (path.isEmpty() || !write_editor_text(*this, path, QStringLiteral("save_as_file")))
        return;
    current_file = path;
    remember_file_info(path);
    is_modified = false;
    if (recovery) {
        recovery->discard();
        recovery->set_base(path);
    }
    update_window_title(path);
    status_bar->showMessage(QStringLiteral("Saved as: %1").arg(path));
}

// Despite its name last_file_path holds the folder: for /docs/notes.md it becomes /docs, and
// last_file_name becomes notes.md.
void Penwick::remember_file_info(const QString &path)
{
    const QFileInfo info(path);
    last_file_path = info.absolutePath();
    last_file_name = info.fileName();
}

// The remembered name is empty after new_file, so a name made from the current time is passed
// along with it.
QString Penwick::get_save_as_default_path()
{
    return save_as_default_path(last_file_path, last_file_name, get_timestamp_filename(QStringLiteral("md")));
}

QString Penwick::get_timestamp_filename(const QString &extension) const
{
    return timestamp_filename(QDateTime::currentDateTime(), extension);
}

// Unlike the other ways to open a file, this one does not ask about unsaved changes. The path is
// remembered even when loading fails, so the next open dialog starts in its folder.
void Penwick::open_startup_file(const QString &path)
{
    const bool loaded = _load_file(path);
    remember_file_info(path);
    // A file that could not be read is not the open document; the title says so.
    update_window_title(loaded ? path : QString());
}
