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
#include "export/pdf_export_settings_dialog.h"
#include "export/pdf_text_renderer.h"
#include "export/pdf_writer.h"
#include "preview/preview_browser.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QStatusBar>
#include <QTextDocument>
#include <QUrl>
#include <stdexcept>

QString Penwick::get_custom_css() const
{
    const QString path = QDir(resource_dir).filePath(QStringLiteral("static/custom.css"));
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

void Penwick::export_preview_html()
{
    const QString tag = QStringLiteral("export_preview_html");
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
        page = build_export_page(get_custom_css(), markdown_parser.to_html(editor->toPlainText()));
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

void Penwick::preview_in_browser()
{
    const QString tag = QStringLiteral("preview_in_browser");
    const auto fail = [&](const QString &reason) {
        console::log(tag, QStringLiteral("ERROR: %1").arg(reason));
        status_bar->showMessage(QStringLiteral("Error opening preview: %1").arg(reason));
    };
    try {
        const QString page = build_browser_page(markdown_parser.to_html(editor->toPlainText()));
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

QImage Penwick::_capture_preview_as_image()
{
    const QString tag = QStringLiteral("_capture_preview_as_image");
    try {
        // The document keeps the width the preview lays it out at; nothing is laid out again.
        QTextDocument *document = preview->document();
        const QSizeF size = document->size();
        const int width = int(int(size.width()) * 2.0);
        const int height = int(int(size.height()) * 2.0);
        QImage image(width, height, QImage::Format_RGB32);
        // Too large to allocate (or empty): a null image, which sends the export to the text path.
        if (image.isNull())
            return image;
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(2.0, 2.0);
        document->drawContents(&painter);
        painter.end();
        return image;
    } catch (const std::exception &e) {
        console::log(tag, QStringLiteral("Error capturing preview: %1").arg(describe(e)));
        try {
            return preview->grab().toImage();
        } catch (const std::exception &e2) {
            console::log(tag, QStringLiteral("Fallback also failed: %1").arg(describe(e2)));
            return {};
        }
    }
}

void Penwick::_save_image_as_pdf(const QImage &image, const QString &filename)
{
    const QString tag = QStringLiteral("_save_image_as_pdf");
    try {
        write_image_pdf(image, filename, pdf_settings);
        console::log(tag, QStringLiteral("Successfully saved high-quality PDF: %1").arg(filename));
    } catch (const std::exception &e) {
        console::log(tag, QStringLiteral("Error saving image as PDF: %1").arg(describe(e)));
        throw;
    }
}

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

        try {
            bring_preview_up_to_date();
            console::log(tag, QStringLiteral("Capturing the preview as an image"));
            const QImage image = env().preview_capture ? env().preview_capture() : _capture_preview_as_image();
            if (!image.isNull()) {
                console::log(tag, QStringLiteral("Captured %1 x %2 pixels").arg(image.width()).arg(image.height()));
                _save_image_as_pdf(image, filename);
                status_bar->showMessage(QStringLiteral("Exported to PDF: %1 (Preview Image)").arg(filename));
                return;
            }
            console::log(tag, QStringLiteral("Failed to capture preview image"));
        } catch (const std::exception &e) {
            console::log(tag, QStringLiteral("Preview image capture error: %1").arg(describe(e)));
        }

        console::log(tag, QStringLiteral("Falling back to the text renderer"));
        try {
            const QString font_name = write_markdown_text_pdf(editor->toPlainText(), filename, env().pdf_font_options);
            status_bar->showMessage(QStringLiteral("Exported to PDF: %1 (%2 - %3)")
                                        .arg(filename, QLatin1String(PdfDocument::writer_name), font_name));
            console::log(tag, QStringLiteral("Exported with the text renderer: %1").arg(filename));
        } catch (const std::exception &e) {
            console::log(tag, QStringLiteral("Text export failed: %1").arg(describe(e)));
            status_bar->showMessage(QStringLiteral("Error exporting PDF: %1").arg(describe(e)));
        }
    } catch (const std::exception &e) {
        console::log(tag, QStringLiteral("ERROR: %1").arg(describe(e)));
        status_bar->showMessage(QStringLiteral("Error exporting PDF: %1").arg(describe(e)));
    }
}
