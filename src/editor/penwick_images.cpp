// The window's image commands: the image menu entry, dropped images, and the two services the
// editor's deletion check uses.
#include "core/console.h"
#include "core/describe.h"
#include "app/penwick.h"
#include "app/user_prompts.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/image_drop_dialog.h"
#include "editor/image_files.h"
#include "editor/image_scaling.h"

#include <QDir>
#include <QFileInfo>
#include <QTextCursor>

namespace {

const QString kDropTag = QStringLiteral("insert_image_from_path_with_dialog");

// Writes the image into `folder` under its first free name, scaled when asked and possible,
// otherwise unchanged. Returns the name written, or nothing with the reason in *error.
std::optional<QString> copy_into_folder(const QString &image_path, const QString &folder, double scale,
                                        QString *error)
{
    // mkdir() creates one level only, so the parent of `folder` must already exist.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
        *error = QStringLiteral("Could not create folder %1").arg(folder);
        return std::nullopt;
    }
    // Chosen only once the folder exists, since the choice depends on what it holds: with
    // photo.png present, a second photo.png becomes photo_1.png.
    const QString name = next_free_file_name(folder, QFileInfo(image_path).fileName());
    const QString target = QDir(folder).filePath(name);
    // A named pipe or device with an image name would block the window while it is read.
    if (!QFileInfo(image_path).isFile()) {
        *error = QStringLiteral("Failed to copy image to %1").arg(target);
        return std::nullopt;
    }

    // Stays false when no scaling was asked for, the library is unavailable or scaling failed; all
    // three lead to the unchanged copy below.
    bool scaled = false;
    // Exactly 1.0 means "as it is": the file's bytes are copied without being decoded and encoded
    // again.
    if (scale != 1.0) {
        if (IMAGE_LIBRARY_AVAILABLE) {
            QString why;
            // The target keeps the source's last extension, so the image is written in the format
            // its name already states. An .svg source is refused here and ends up copied unscaled.
            scaled = write_scaled_image(image_path, target, scale, &why);
            if (!scaled)
                console::log(kDropTag, QStringLiteral("Scaling failed, copying the original: %1").arg(why));
        } else {
            console::log(kDropTag, QStringLiteral("Image library not available: copying without scaling"));
        }
    }
    if (!scaled) {
        QString why;
        const bool copied = copy_file_unchanged(image_path, target, &why);
        // `why` is logged even when the copy succeeded, so it may carry a remark as well as the
        // reason for a failure.
        if (!why.isEmpty())
            console::log(kDropTag, why);
        // The reported success is not enough by itself: the target must also be there as a regular
        // file before its name is returned.
        if (!copied || !QFileInfo(target).isFile()) {
            *error = QStringLiteral("Failed to copy image to %1").arg(target);
            return std::nullopt;
        }
    }
    // Only the file name, because the caller builds the reference relative to its base directory
    // from it.
    return name;
}

} // namespace

// An empty choice means the dialog was cancelled. Callers see the same nullopt for that and for an
// exception.
std::optional<QString> Penwick::get_image_path_dialog(const QString &caption)
{
    try {
        const QString chosen = prompts().open_file_name(
            this, caption, last_file_path,
            QStringLiteral("Image files (*.png *.jpg *.jpeg *.gif *.bmp *.svg);;All files (*.*)"));
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    } catch (const std::exception &e) {
        console::log(QStringLiteral("get_image_path_dialog"), describe(e));
        return std::nullopt;
    }
}

// A selection becomes the alt text and is replaced by the finished reference. Without one no
// dialog opens, and a placeholder reference goes in at the caret.
void Penwick::insert_image()
{
    try {
        QTextCursor cursor = editor->textCursor();
        if (!cursor.hasSelection()) {
            cursor.insertText(QStringLiteral("![画像の説明](./画像パス)"));
        } else {
            const QString selected = cursor.selectedText();
            const std::optional<QString> chosen = get_image_path_dialog(QStringLiteral("画像ファイルを選択してください"));
            if (chosen) {
                // When no relative path exists, as between two Windows drives, the chosen path is
                // used as it is with "/" separators.
                const QString path = get_relative_path(*chosen).value_or(QDir::fromNativeSeparators(*chosen));
                cursor.insertText(format_image_markdown(selected, path));
            } else {
                // Cancelling the dialog still replaces the selection, keeping its text as the alt
                // text in front of a placeholder path.
                cursor.insertText(QStringLiteral("![%1](./画像パス)").arg(selected));
            }
        }
        editor->setTextCursor(cursor);
        schedule_preview_update(50);
    } catch (const std::exception &e) {
        console::log(QStringLiteral("insert_image"), describe(e));
    }
}

// Asks how to take in the image, works out the path the reference will carry, and touches the text
// last. A cancel, refusal or failed copy therefore returns before anything is inserted.
void Penwick::insert_image_from_path_with_dialog(const QString &image_path)
{
    QString option;
    double scale = 1.0;
    {
        // The dialog lives only in this block, so it is gone before any copying or warning starts;
        // the two answers are kept in variables outside it.
        ImageDropDialog dialog(this, image_path);
        if (dialog.exec() != QDialog::Accepted)
            return;
        option = dialog.get_selected_option();
        scale = dialog.get_selected_scale();
    }

    try {
        const QString alt_text = image_alt_text(image_path);
        QString path;
        // A link leaves the image where it is and only refers to it; nothing is copied and the
        // scale is not used.
        if (option == QLatin1String("link")) {
            path = get_relative_path(image_path).value_or(QDir::fromNativeSeparators(image_path));
        } else if (option == QLatin1String("copy")) {
            // Refused from the header alone, before the folder or a copy is made: decoding a
            // picture that declares tens of thousands of pixels a side would freeze the window
            // and could take the unsaved document down with it.
            if (scale != 1.0 && IMAGE_LIBRARY_AVAILABLE) {
                const QString refusal = scaled_copy_refusal(image_path, scale);
                // A refusal ends the whole command, whereas a scaling failure inside
                // copy_into_folder falls back to an unscaled copy. An empty text also covers a
                // header that gives no size; write_scaled_image then checks the size the library
                // reads.
                if (!refusal.isEmpty()) {
                    prompts().warning(this, QStringLiteral("エラー"),
                                      QStringLiteral("画像の挿入に失敗しました: %1").arg(refusal));
                    return;
                }
            }
            if (!current_file || current_file->isEmpty())
                prompts().warning(this, QStringLiteral("警告"),
                                  QStringLiteral("ファイルが開かれていないため、アプリケーションディレクトリの"
                                                 "resourcesフォルダに保存します。"));
            // Asked for once, so the folder the copy goes into and the path written in the text
            // share the same base.
            const QString base = image_base_dir();
            QString error;
            const std::optional<QString> name =
                copy_into_folder(image_path, QDir(base).filePath(QStringLiteral("resources")), scale, &error);
            // Stops here so that the text never gets a reference to a copy that was not made.
            if (!name) {
                prompts().warning(this, QStringLiteral("エラー"),
                                  QStringLiteral("画像の挿入に失敗しました: %1").arg(error));
                return;
            }
            const QString fallback = QStringLiteral("resources/") + *name;
            // For a copy named a.png both ways give "resources/a.png"; the fallback covers the
            // case where no relative path can be formed.
            path = relative_image_path(QDir(base).filePath(fallback), base).value_or(fallback);
        } else {
            return;
        }

        QTextCursor cursor = editor->textCursor();
        // Unlike insert_image, the alt text comes from the file name, so selected text is
        // deselected first and survives the insertion.
        cursor.clearSelection();
        cursor.insertText(format_image_markdown(alt_text, path));
        editor->setTextCursor(cursor);
        schedule_preview_update(50);
    } catch (const std::exception &e) {
        prompts().warning(this, QStringLiteral("エラー"),
                          QStringLiteral("画像の挿入に失敗しました: %1").arg(describe(e)));
    }
}

// The leading :: is essential: inside the class the plain name finds this member, which would call
// itself without end.
QString Penwick::format_image_markdown(const QString &alt_text, const QString &image_path) const
{
    return ::format_image_markdown(alt_text, image_path);
}

// Callers need not tell "no relative path" from an error: both give nullopt, which they replace
// with the full path.
std::optional<QString> Penwick::get_relative_path(const QString &image_path) const
{
    try {
        return relative_image_path(image_path, image_base_dir());
    } catch (const std::exception &e) {
        console::log(QStringLiteral("get_relative_path"), describe(e));
        return std::nullopt;
    }
}

// Resolves relative targets against the same base directory that get_relative_path uses, so
// references written by the insert commands lead back to their files. An error gives an empty
// list, as if the line named no images.
QStringList Penwick::_check_image_tags_in_line(const QString &line_text) const
{
    try {
        return existing_image_files(line_text, image_base_dir());
    } catch (const std::exception &e) {
        console::log(QStringLiteral("_check_image_tags_in_line"), describe(e));
        return {};
    }
}

// True only for an explicit Yes. An empty list, an exception or the preselected No button all give
// false, so a doubtful case never counts as consent to delete.
bool Penwick::_confirm_image_deletion(const QStringList &image_paths)
{
    if (image_paths.isEmpty())
        return false;
    try {
        return prompts().question(this, QStringLiteral("画像ファイルの削除"), image_deletion_question(image_paths),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    } catch (const std::exception &e) {
        console::log(QStringLiteral("_confirm_image_deletion"), describe(e));
        return false;
    }
}
