/*
 * Turns the editor's Markdown into an HTML file, a page opened in the browser, or a PDF. Both HTML
 * routes convert the editor's current text through encode_image_targets and markdown_parser,
 * without touching the preview. The PDF route paints the preview's document instead, and falls
 * back to rendering the editor's text when the preview is partial, has nothing to paint or fails.
 * pdf_settings carries the choices made in the settings dialog to the image-based PDF code.
 * Conversion and writing failures end in the log and the status bar.
 */
#include "app/penwick.h"

#include "core/console.h"
#include "core/describe.h"
#include "app/user_prompts.h"
#include "documents/atomic_file.h"
#include "documents/utf8_text.h"
#include "editor/drag_drop_text_edit.h"
#include "export/browser_preview.h"
#include "export/html_pages.h"
#include "export/image_pdf.h"
#include "export/pdf_export_progress.h"
#include "export/pdf_export_settings_dialog.h"
#include "export/pdf_text_renderer.h"
#include "export/pdf_writer.h"
#include "preview/image_paths.h"
#include "preview/preview_browser.h"
#include "preview/preview_refresh.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTextDocument>
#include <QUrl>
#include <stdexcept>

namespace {

// The preview's document was replaced or laid out anew while the export was painting it.
struct PreviewChanged : std::runtime_error
{
    PreviewChanged() : std::runtime_error("the preview changed during the export") {}
};

// Paints the preview into filename one page at a time. The event loop runs between pages, so a
// preview refresh that was already under way when the export began can replace the document
// meanwhile; the pages would then mix two versions, so the export starts over with the new one.
// Returns false, having written nothing, when the preview has nothing to paint.
bool write_preview_pdf(PreviewBrowser &preview, const QString &filename, const PdfSettings &settings,
                       PdfExportProgress &progress)
{
    const auto on_page = [&progress](int page, int pages) { return progress.page_done(page, pages); };
    // No bound in the loop header: an attempt ends in a return, in an exception, or in another
    // round. The first two changes start over, the third becomes a PdfError.
    for (int attempt = 1;; ++attempt) {
        // Fetched anew for each attempt, since the preview may hold another document by then. The
        // QPointer turns null if the document is deleted while the event loop runs, which page_of
        // tests before it dereferences.
        const QPointer<QTextDocument> document = preview.document();
        if (!document)
            return false;
        const QSize size = document_capture_size(*document);
        if (size.isEmpty())
            return false;
        // Catches changes made inside the same document, which neither the pointer nor an
        // unchanged size would reveal.
        bool edited = false;
        const QMetaObject::Connection watch =
            QObject::connect(document, &QTextDocument::contentsChanged, [&edited] { edited = true; });
        // The connected lambda refers to this attempt's local flag, so the connection must end
        // with the attempt however it is left: by return, by exception or by starting over.
        const auto unwatch = qScopeGuard([&watch] { QObject::disconnect(watch); });
        QImage canvas;
        const auto page_of = [&](const ImagePageSlice &slice) {
            // Checked before every page because the event loop ran since the last one. The order
            // matters: the null test has to come before the document is dereferenced for its size.
            // A new size would also invalidate the row slices, which were computed from the old
            // one.
            if (edited || !document || document != preview.document() || document_capture_size(*document) != size)
                throw PreviewChanged();
            return paint_document_rows(*document, size.width(), slice.first_row, slice.rows, &canvas);
        };
        try {
            // PreviewChanged thrown by page_of travels out through this call to the handler below.
            // Other exceptions, a cancel among them, are not caught here and go on to export_pdf.
            write_paged_image_pdf(size, page_of, filename, settings, on_page);
            return true;
        } catch (const PreviewChanged &e) {
            // Changes come only from refreshes already scheduled: the user's input waits meanwhile.
            if (attempt == 3)
                throw PdfError(describe(e));
            console::log(QStringLiteral("export_pdf"), QStringLiteral("The preview changed, starting over"));
            progress.restart();
        }
    }
}

} // namespace

// Returns an empty string both when there is no custom stylesheet and when it cannot be read, so a
// bad stylesheet never stops an export. Only the unreadable case is logged.
QString Penwick::get_custom_css() const
{
    const QString path = QDir(resource_dir()).filePath(QStringLiteral("static/custom.css"));
    if (!QFileInfo::exists(path))
        return {};
    QString error;
    const std::optional<QString> css = read_utf8_file(path, &error);
    if (!css) {
        console::log(QStringLiteral("get_custom_css"), QStringLiteral("Error reading CSS: %1").arg(error));
        return {};
    }
    return *css;
}

// Asks for the path, builds the whole page in memory and only then writes, so a failed conversion
// leaves an existing file at that path untouched.
void Penwick::export_preview_html()
{
    const QString tag = QStringLiteral("export_preview_html");
    // A document that has no file yet passes an empty path here; the timestamped name is supplied
    // alongside it.
    const QString suggestion = suggested_export_path(current_file.value_or(QString()),
                                                     get_timestamp_filename(QStringLiteral("html")),
                                                     QStringLiteral("html"), last_file_path);
    const QString path = prompts().save_file_name(this, QStringLiteral("Export Preview HTML"), suggestion,
                                                  QStringLiteral("HTML files (*.html);;All files (*.*)"));
    if (path.isEmpty())
        return;
    const auto fail = [&](const QString &reason) {
        console::log(tag, QStringLiteral("ERROR: %1").arg(reason));
        status_bar->showMessage(QStringLiteral("Error exporting preview HTML: %1").arg(reason));
    };
    QString page;
    try {
        // Targets are encoded before conversion because a bare Markdown destination cannot contain
        // spaces: "![a](my pic.png)" goes in as "![a](my%20pic.png)". The converter throws on
        // failure, whereas the write below reports through its result and error text.
        page = build_export_page(get_custom_css(), markdown_parser.to_html(encode_image_targets(editor->toPlainText())));
    } catch (const std::exception &e) {
        fail(describe(e));
        return;
    }
    QString error;
    if (!write_file_atomically(path, page.toUtf8(), &error)) {
        fail(error);
        return;
    }
    status_bar->showMessage(QStringLiteral("Exported preview HTML: %1").arg(path));
    console::log(tag, QStringLiteral("Exported HTML to: %1").arg(path));
}

// Builds the page, lets BrowserPreviewImages process it for a new temporary folder, writes it
// there and asks the system to open it. The folder has to outlast this call, since the browser may
// load the page after open_url has returned.
void Penwick::preview_in_browser()
{
    const QString tag = QStringLiteral("preview_in_browser");
    const auto fail = [&](const QString &reason) {
        console::log(tag, QStringLiteral("ERROR: %1").arg(reason));
        status_bar->showMessage(QStringLiteral("Error opening preview: %1").arg(reason));
    };
    try {
        const QString page = build_browser_page(markdown_parser.to_html(encode_image_targets(editor->toPlainText())));
        const QString temp_dir = create_browser_preview_dir();
        console::log(tag, QStringLiteral("Created temp directory: %1").arg(temp_dir));
        BrowserPreviewImages images(image_base_dir(), temp_dir);
        const QString with_images = images.process_page(page);

        const QString html_path = QDir(temp_dir).filePath(QStringLiteral("preview.html"));
        QString error;
        if (!write_file_atomically(html_path, with_images.toUtf8(), &error)) {
            fail(error);
            return;
        }
        console::log(tag, QStringLiteral("Created temp HTML file: %1").arg(html_path));

        // Whether a browser really came up cannot be known, but a launcher that refuses outright
        // must not be reported as success: the user is told where the page is instead.
        if (!env().open_url(QUrl::fromLocalFile(html_path))) {
            // Does not go through fail(), which would put "Error opening preview:" in front of a
            // message that already starts with it.
            const QString message = QStringLiteral("Error opening preview: no web browser could be started (%1)").arg(html_path);
            console::log(tag, QStringLiteral("ERROR: %1").arg(message));
            status_bar->showMessage(message);
            return;
        }
        status_bar->showMessage(QStringLiteral("Preview opened in browser"));
        console::log(tag, QStringLiteral("Successfully opened preview in browser"));
    } catch (const std::exception &e) {
        // The page conversion and the temporary folder report failures by throwing.
        fail(describe(e));
    }
}

// pdf_settings is replaced only when the dialog is accepted; a cancel leaves it as it was. The
// values affect the image-based PDF code, while the text renderer in export_pdf is given
// env().pdf_font_options instead.
void Penwick::show_pdf_settings()
{
    const QString tag = QStringLiteral("show_pdf_settings");
    try {
        PDFExportSettingsDialog dialog(this);
        dialog.set_settings(pdf_settings);
        if (dialog.exec() == QDialog::Accepted) {
            pdf_settings = dialog.get_settings();
            console::log(tag, QStringLiteral("Settings updated: %1").arg(describe_pdf_settings(pdf_settings)));
            status_bar->showMessage(QStringLiteral("PDF export settings updated"));
        } else {
            console::log(tag, QStringLiteral("Settings dialog cancelled"));
        }
    } catch (const std::exception &e) {
        console::log(tag, QStringLiteral("Error: %1").arg(describe(e)));
        prompts().warning(this, QStringLiteral("Error"), QStringLiteral("Failed to show PDF settings: %1").arg(describe(e)));
    }
}

// Paints the full height of the document into one image, so memory grows with its length, unlike
// the page-by-page route in write_preview_pdf. Returns a null image when the fallback throws as
// well.
QImage Penwick::_capture_preview_as_image()
{
    const QString tag = QStringLiteral("_capture_preview_as_image");
    try {
        QTextDocument *document = preview->document();
        const QSize size = document_capture_size(*document);
        return paint_document_rows(*document, size.width(), 0, size.height());
    } catch (const std::exception &e) {
        console::log(tag, QStringLiteral("Error capturing preview: %1").arg(describe(e)));
        try {
            // A grab holds the widget as it appears on screen, so content scrolled out of view is
            // missing from this fallback.
            return preview->grab().toImage();
        } catch (const std::exception &e2) {
            console::log(tag, QStringLiteral("Fallback also failed: %1").arg(describe(e2)));
            return {};
        }
    }
}

// Logs the outcome but leaves the decision to the caller: both handlers rethrow, so export_pdf can
// tell a cancel, which ends the export, from an error, which leads to the text renderer.
void Penwick::_save_image_as_pdf(const QImage &image, const QString &filename, const PdfPageProgress &progress)
{
    const QString tag = QStringLiteral("_save_image_as_pdf");
    try {
        write_image_pdf(image, filename, pdf_settings, progress);
        console::log(tag, QStringLiteral("Successfully saved high-quality PDF: %1").arg(filename));
    } catch (const PdfExportCancelled &) {
        // Handled ahead of std::exception so that the user's own cancel is not logged as an error.
        throw;
    } catch (const std::exception &e) {
        console::log(tag, QStringLiteral("Error saving image as PDF: %1").arg(describe(e)));
        throw;
    }
}

// Tries the preview image first and the text renderer second, both writing to the same chosen
// filename. A cancel during the image stage ends the export; any other standard exception there
// only moves it on to the second stage.
void Penwick::export_pdf()
{
    const QString tag = QStringLiteral("export_pdf");
    try {
        const QString suggestion = suggested_export_path(current_file.value_or(QString()),
                                                         get_timestamp_filename(QStringLiteral("pdf")),
                                                         QStringLiteral("pdf"), last_file_path);
        const QString filename = prompts().save_file_name(this, QStringLiteral("Export PDF"), suggestion,
                                                          QStringLiteral("PDF files (*.pdf);;All files (*.*)"));
        if (filename.isEmpty()) {
            console::log(tag, QStringLiteral("No filename selected, export cancelled"));
            return;
        }
        console::log(tag, QStringLiteral("Exporting to: %1").arg(filename));

        // Has to precede both the partial check and the painting, which would otherwise judge and
        // export a preview older than the editor's text.
        bring_preview_up_to_date();
        // A preview of a very long document shows only a part of it: the text renderer writes
        // the whole.
        if (preview_partial || preview->refresh().shown_part())
            console::log(tag, QStringLiteral("The preview shows only a part of a very long document"));
        else try {
            // Gone again (with its dialog) before a fallback to the text renderer starts.
            PdfExportProgress progress(this);
            console::log(tag, QStringLiteral("Capturing the preview as an image"));
            // Stays false when a supplied capture is null or write_preview_pdf finds nothing to
            // paint. Neither throws, so this flag is what sends those cases on to the text
            // renderer.
            bool written = false;
            // When a capture function is set it replaces the painting entirely: a null image from
            // it does not lead to write_preview_pdf.
            if (env().preview_capture) {
                const QImage image = env().preview_capture();
                if (!image.isNull()) {
                    console::log(tag, QStringLiteral("Captured %1 x %2 pixels").arg(image.width()).arg(image.height()));
                    _save_image_as_pdf(image, filename,
                                       [&progress](int page, int pages) { return progress.page_done(page, pages); });
                    written = true;
                }
            } else {
                // Painted page by page rather than captured whole: memory stays at one page
                // however long the document is.
                written = write_preview_pdf(*preview, filename, pdf_settings, progress);
                if (written)
                    console::log(tag, QStringLiteral("Successfully saved high-quality PDF: %1").arg(filename));
            }
            if (written) {
                status_bar->showMessage(QStringLiteral("Exported to PDF: %1 (Preview Image)").arg(filename));
                return;
            }
            console::log(tag, QStringLiteral("Failed to capture preview image"));
        } catch (const PdfExportCancelled &) {
            console::log(tag, QStringLiteral("Export cancelled, nothing written"));
            status_bar->showMessage(QStringLiteral("PDF export cancelled"));
            return;
        } catch (const std::exception &e) {
            // Swallowed on purpose of control flow: execution continues below with the text
            // renderer. A PdfError raised after the third changed preview arrives here too.
            console::log(tag, QStringLiteral("Preview image capture error: %1").arg(describe(e)));
        }

        console::log(tag, QStringLiteral("Falling back to the text renderer"));
        try {
            // Works from the editor's text, so it needs nothing from the preview. The font name it
            // returns is shown in the status message beside the writer's name.
            const QString font_name = write_markdown_text_pdf(editor->toPlainText(), filename, env().pdf_font_options);
            status_bar->showMessage(QStringLiteral("Exported to PDF: %1 (%2 - %3)")
                                        .arg(filename, QLatin1String(PdfDocument::writer_name), font_name));
            console::log(tag, QStringLiteral("Exported with the text renderer: %1").arg(filename));
        } catch (const std::exception &e) {
            console::log(tag, QStringLiteral("Text export failed: %1").arg(describe(e)));
            status_bar->showMessage(QStringLiteral("Error exporting PDF: %1").arg(describe(e)));
        }
    } catch (const std::exception &e) {
        // Reached by failures outside the two inner handlers, such as an exception from the file
        // prompt or from bringing the preview up to date.
        console::log(tag, QStringLiteral("ERROR: %1").arg(describe(e)));
        status_bar->showMessage(QStringLiteral("Error exporting PDF: %1").arg(describe(e)));
    }
}
