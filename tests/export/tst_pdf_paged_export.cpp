/*
 * Tests the paged PDF export of the preview by driving a real Penwick window and reading the
 * written files back through pdf_probe. A test builds markdown, gets a shown window with a
 * finished preview, queues the answer to the file prompt and calls export_pdf, which returns only
 * when the export has ended. Whatever has to happen in the middle is therefore scheduled
 * beforehand, as a timer that fires while the export processes events. The delay in
 * PdfExportProgress::show_after_ms is shared by the tests, and init puts it back before each one.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "export/image_pdf.h"
#include "export/pdf_export_progress.h"
#include "preview/preview_browser.h"
#include "support/pdf_probe.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <functional>

namespace {

// A picture with fine detail everywhere (stripes and a gradient), so that a slice placed one
// row off or scaled differently shows up in the pixels.
QByteArray tall_png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The bands are three rows high: rows 0 to 2 are flat green, rows 3 to 5 carry the
        // gradient, and so on. As y stays below height and x below width, the computed channels
        // stay within 0 to 254.
        for (int x = 0; x < width; ++x)
            line[x] = (y / 3) % 2 ? qRgb(255 * y / height, 40, 255 * x / width) : qRgb(20, 160, 60);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString sections(int count)
{
    QString text;
    // The number makes each section different from the others, so swapped or repeated pages would
    // not compare equal. One arg call fills both %1 places.
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("## Section %1\n\nSome paragraph text for section %1, with *emphasis* and `code`.\n\n").arg(i);
    return text;
}

// How far two renderings of a page differ: the largest channel difference, and how many pixels
// differ at all.
struct Difference
{
    int largest = 0;
    qsizetype pixels = 0;
};

// Walks the rows and columns of a and reads b at the same places, so b must be at least as large;
// the caller compares the sizes first. Pixels (10, 20, 30) and (12, 20, 25) differ by 2, 0 and 5,
// which counts as one pixel with a difference of 5.
Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    // One 32-bit QRgb per pixel is what the casts of the scan lines below depend on, whatever
    // format the renderer delivered.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int diff = std::max({qAbs(qRed(p[col]) - qRed(q[col])), qAbs(qGreen(p[col]) - qGreen(q[col])),
                                       qAbs(qBlue(p[col]) - qBlue(q[col]))});
            d.largest = std::max(d.largest, diff);
            d.pixels += diff > 0;
        }
    }
    return d;
}

// Runs act on the progress dialog of the export under way, once it is up.
void on_progress_dialog(QWidget *window, const std::function<void(QProgressDialog *)> &act)
{
    // The function schedules itself again, so it holds a shared pointer to itself. That cycle
    // keeps it alive between attempts and would leak it afterwards, which is why it is cleared
    // once act has run. The timer works on a copy, so clearing does not destroy the closure that
    // is still running.
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [window, act, attempt] {
        auto *dialog = window->findChild<QProgressDialog *>();
        // The dialog can exist before it is shown, so finding it is not enough.
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(1, *attempt);
            return;
        }
        act(dialog);
        *attempt = nullptr;
    };
    // Nothing runs yet: the first attempt waits until events are processed, which happens inside
    // export_pdf. Callers must therefore call this before export_pdf, not after it.
    QTimer::singleShot(0, *attempt);
}

} // namespace

class TestPdfPagedExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<Penwick> shown_window(TestEnv &t, const QString &text)
    {
        // Gives null when the window is not exposed or the preview is not replaced in time, and
        // the tests check for that. QVERIFY would not fit here, because on failure it does a bare
        // return.
        auto w = std::make_unique<Penwick>(false, t.env());
        w->markdown_content = text;
        w->editor->setPlainText(text);
        w->resize(1100, 800);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        // The spy has to exist before update_preview, or a signal emitted during that call would
        // be missed. Waiting for it keeps the tests from measuring or exporting a preview that is
        // not filled yet.
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->update_preview();
        if (!wait_for_emissions(replaced, 1, 10000))
            return nullptr;
        return w;
    }

private slots:
    // Qt Test calls this before each test function and each data row, so a zero delay set by one
    // test does not carry over to the next.
    void init()
    {
        PdfExportProgress::show_after_ms = 500;
    }

    // The export paints each page on its own; the pages must be the ones that slicing the whole
    // capture gives, as a reader sees them.
    void pages_match_the_whole_capture_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("exactly_one_page");
        QTest::addColumn<int>("min_pages");
        QTest::newRow("short") << QStringLiteral("# Title\n\nOne short paragraph.") << false << 1;
        QTest::newRow("exactly one page") << sections(12) << true << 1;
        QTest::newRow("several pages") << sections(90) << false << 3;
        QTest::newRow("tall image across a page boundary")
            << sections(14) + QStringLiteral("![tall](tall.png)\n\n") + sections(3) << false << 2;
        // Markdown tables wrap their cells to the preview's width; a table of fixed width does not.
        QString table = QStringLiteral("<table border=\"1\" width=\"1800\">\n");
        // The fixed 1800 pixels exceed the 1100 of the window, so the capture becomes wider than
        // the viewport.
        for (int r = 0; r < 150; ++r)
            table += QStringLiteral("<tr><td>%1</td><td>a cell value %1</td><td bgcolor=\"#ffe0e0\">x</td><td>3.14159</td>"
                                    "<td>yes</td><td>another value %1</td><td>end</td></tr>\n").arg(r);
        table += QStringLiteral("</table>\n");
        QTest::newRow("wide table") << QStringLiteral("# Table\n\n") + table << false << 2;
    }

    void pages_match_the_whole_capture()
    {
        QFETCH(QString, text);
        QFETCH(bool, exactly_one_page);
        QFETCH(int, min_pages);
        TestEnv t;
        // The picture must be on disk before the window renders the markdown that refers to it.
        t.write_file(QStringLiteral("tall.png"), tall_png(300, 2600));
        auto w = shown_window(t, text);
        QVERIFY(w);
        const QSize size = document_capture_size(*w->preview->document());
        // At 100 percent the picture is 200 mm wide, so its height is 200 * height / width mm, and
        // the percentage is solved for 287 mm. A capture of 1000 x 2870 pixels gives 50 percent:
        // 100 mm wide and 287 mm high. A rounding slip here would show as a second page.
        if (exactly_one_page) {
            // The scale at which the capture is exactly one printable height tall.
            w->pdf_settings.scale_percentage = 100.0 * 287.0 * size.width() / (200.0 * size.height());
        }
        if (QTest::currentDataTag() == QLatin1String("wide table"))
            QVERIFY2(w->preview->document()->size().width() > w->preview->viewport()->width(),
                     "the table must be wider than the preview");

        const QString paged = t.path(QStringLiteral("paged.pdf"));
        // The queued name answers the file prompt that export_pdf raises, so it has to be in place
        // before the call.
        t.prompts->file_names.enqueue(paged);
        w->export_pdf();
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("Exported to PDF: %1 (Preview Image)").arg(paged));
        // The reference is taken from the same window after the export; the size check shows that
        // the export left the document's layout size as it was.
        const QImage whole_capture = w->_capture_preview_as_image();
        QCOMPARE(whole_capture.size(), size);
        const QString whole = t.path(QStringLiteral("whole.pdf"));
        w->_save_image_as_pdf(whole_capture, whole);

        const QList<pdf_probe::PlacedImage> paged_images = pdf_probe::images(paged);
        const QList<pdf_probe::PlacedImage> whole_images = pdf_probe::images(whole);
        QVERIFY(paged_images.size() >= min_pages);
        QCOMPARE(paged_images.size(), whole_images.size());
        if (exactly_one_page)
            QCOMPARE(paged_images.size(), 1);
        int rows = 0;
        for (qsizetype i = 0; i < paged_images.size(); ++i) {
            QCOMPARE(paged_images[i].width, whole_images[i].width);
            QCOMPARE(paged_images[i].height, whole_images[i].height);
            // JPEG would alter pixels, and then the comparison below would measure the compression
            // instead of the slicing.
            QVERIFY(paged_images[i].encoding != QLatin1String("jpeg"));
            rows += paged_images[i].height;
        }
        QCOMPARE(rows, size.height());  // every row of the picture is on a page, once

        // Each page holds a single image, so the number of images serves as the number of pages.
        for (int page = 1; page <= paged_images.size(); ++page) {
            QString error;
            const QImage a = pdf_probe::render_page(paged, page, 150, &error);
            QVERIFY2(!a.isNull(), qPrintable(error));
            const QImage b = pdf_probe::render_page(whole, page, 150, &error);
            QVERIFY2(!b.isNull(), qPrintable(error));
            QCOMPARE(a.size(), b.size());
            const Difference d = compare(a, b);
            // A channel may be off by 2 of 255 for rounding in the renderer; a slice shifted by
            // one row would exceed that at the stripe edges.
            QVERIFY2(d.largest <= 2,
                     qPrintable(QStringLiteral("page %1: %2 pixels differ, by up to %3").arg(page).arg(d.pixels).arg(d.largest)));
        }
    }

    void cancel_keeps_the_existing_file_and_leaves_nothing_else()
    {
        TestEnv t;
        auto w = shown_window(t, sections(120));
        QVERIFY(w);
        PdfExportProgress::show_after_ms = 0;
        const QString out = t.write_file(QStringLiteral("out/existing.pdf"), QByteArray("old content"));
        t.prompts->file_names.enqueue(out);
        QString label;
        int value = -1;
        // A QVERIFY that fails in here leaves only the lambda, so the button is not clicked and
        // the checks after export_pdf fail as well.
        on_progress_dialog(w.get(), [&](QProgressDialog *dialog) {
            label = dialog->labelText();
            value = dialog->value();
            QVERIFY(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);
            auto *cancel = dialog->findChild<QAbstractButton *>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
            cancel->click();
        });
        ConsoleCapture console;
        w->export_pdf();

        QVERIFY2(label.startsWith(QLatin1String("page ")) && label.contains(QLatin1String(" of ")), qPrintable(label));
        // The last word of the label is the page total, so "page 2 of 7" gives 7. Rebuilding the
        // text from it and the dialog's value shows that label and bar agree.
        QCOMPARE(label, pdf_progress_text(value, label.section(QLatin1Char(' '), -1).toInt()));
        QVERIFY(label.section(QLatin1Char(' '), -1).toInt() > 3);
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("PDF export cancelled"));
        // Cancelling must not be handled like a failed export, which would go on to write the file
        // with the text renderer.
        QVERIFY(!console.contains(QStringLiteral("Falling back to the text renderer")));
        QCOMPARE(t.read_file(QStringLiteral("out/existing.pdf")), QByteArray("old content"));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(t.path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), QStringList{"existing.pdf"});
        QVERIFY(!w->findChild<QProgressDialog *>());

        // Without a file there before, there is none after.
        const QString fresh = t.path(QStringLiteral("out/fresh.pdf"));
        t.prompts->file_names.enqueue(fresh);
        // The search takes whichever progress dialog it finds under the window, so this second run
        // relies on the first dialog being gone.
        on_progress_dialog(w.get(), [](QProgressDialog *dialog) { dialog->cancel(); });
        w->export_pdf();
        QCOMPARE(QDir(t.path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), QStringList{"existing.pdf"});
    }

    void the_window_keeps_running_between_pages()
    {
        TestEnv t;
        auto w = shown_window(t, sections(90));
        QVERIFY(w);
        PdfExportProgress::show_after_ms = 0;
        // Before the dialog is up the user's input waits, but timers and repaints run.
        bool timer_ran = false;
        // No events are processed between here and the end of export_pdf except by the export
        // itself, so the flag can only be set from within it.
        QTimer::singleShot(0, [&timer_ran] { timer_ran = true; });
        QList<int> values;
        // Owns the polling timer. Deleting it directly after export_pdf, before events run again,
        // stops the timer from reading a dialog that is gone.
        auto *progress_seen = new QObject(w.get());
        on_progress_dialog(w.get(), [&values, progress_seen](QProgressDialog *dialog) {
            values << dialog->value();
            auto *watch = new QTimer(progress_seen);
            QObject::connect(watch, &QTimer::timeout, [dialog, &values] {
                // The list already holds the first value, so last() is valid. Only changes are
                // added, so three entries mean that the bar moved at least twice.
                if (values.last() != dialog->value())
                    values << dialog->value();
            });
            watch->start(0);
        });
        const QString out = t.path(QStringLiteral("running.pdf"));
        t.prompts->file_names.enqueue(out);
        w->export_pdf();
        delete progress_seen;
        QVERIFY(timer_ran);
        const int pages = pdf_probe::info(out).pages;
        QVERIFY(pages >= 3);
        QVERIFY2(values.size() >= 3, qPrintable(QString::number(values.size())));
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QVERIFY(values.last() <= pages);
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("Exported to PDF: %1 (Preview Image)").arg(out));
    }

    void a_preview_replaced_during_the_export_is_exported_anew()
    {
        TestEnv t;
        auto w = shown_window(t, sections(90));
        QVERIFY(w);
        PdfExportProgress::show_after_ms = 0;
        // The action runs once, so the second pass is left undisturbed and can finish.
        on_progress_dialog(w.get(), [&w](QProgressDialog *) {
            w->preview->setHtml(QStringLiteral("<h1>Replaced</h1><p>A short page now.</p>"));
        });
        const QString out = t.path(QStringLiteral("replaced.pdf"));
        t.prompts->file_names.enqueue(out);
        ConsoleCapture console;
        w->export_pdf();
        QVERIFY(console.contains(QStringLiteral("[export_pdf] The preview changed, starting over")));
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("Exported to PDF: %1 (Preview Image)").arg(out));
        const QList<pdf_probe::PlacedImage> images = pdf_probe::images(out);
        QCOMPARE(images.size(), 1);
        // The one image has exactly the new document's size, so no rows of the old preview are
        // left in the file.
        QCOMPARE(QSize(images[0].width, images[0].height), document_capture_size(*w->preview->document()));
    }
};

QTEST_MAIN(TestPdfPagedExport)
#include "tst_pdf_paged_export.moc"
