/*
 * Checks PDF export from the page plan to the finished file. Data-driven tests feed image sizes,
 * margins and scales to the planner and compare the row slices it returns; later tests drive a
 * real window, queue a file name, call export_pdf and read the written PDF back with a probe. A
 * replaceable capture hook supplies a synthetic picture, a null image or an exception, which
 * decides whether the image route or the text fallback runs. Queued answers, console captures and
 * dialog actions have to be in place before the call that uses them. After each test a shared
 * temporary folder is searched for leftover PNG files.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "export/image_pdf.h"
#include "export/pdf_export_settings_dialog.h"
#include "preview/preview_browser.h"
#include "support/pdf_probe.h"
#include "support/modal_driver.h"
#include "support/test_env.h"
#include "support/test_window.h"
#include "support/waits.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <functional>
#include <stdexcept>

namespace {

// Expected share of the source image on one page, counted in image rows. Slices of one image are
// contiguous: each first_row equals the previous first_row plus rows, as in {0, 1148}, {1148,
// 1148}.
struct Slice
{
    int first_row;
    int rows;
};
using Slices = QList<Slice>;

// A test picture: distinct colour bands so slices differ, no white anywhere.
QImage banded_image(int width, int height)
{
    // RGB32 stores one 32-bit QRgb per pixel, which is what makes the scanLine cast below valid.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Rows 0 to 99 are blue, 100 to 199 red, then blue again.
        const QRgb colour = (y / 100) % 2 ? qRgb(200, 30, 30) : qRgb(30, 30, 200);
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line, line + width, colour);
    }
    return image;
}

// The threshold of 240 rather than 255 lets slightly tinted paper in a rendered page still count
// as white. Both band colours have channels at 30, so they can't be mistaken for paper.
bool is_white(QRgb c)
{
    return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240;
}

// Runs the dialog that code opens, once it is up, with act; then code's call returns.
void with_modal_dialog(const std::function<void(PDFExportSettingsDialog *)> &act)
{
    // Has to be set up before the call that opens the dialog, because that call doesn't return
    // until the dialog closes. For the same reason act must end by accepting or rejecting it.
    when_modal<PDFExportSettingsDialog>(act);
}

} // namespace

// The data tables store Slices in a QVariant-like cell, so addColumn and QFETCH need its
// meta-type. The macro specialises a Qt template and therefore stands at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Slices)

class TestPdfExport : public QObject
{
    Q_OBJECT

    QTemporaryDir temp_root_;

    // Callers declare the TestEnv before the window, so reverse destruction order removes the
    // window first while its environment still exists.
    std::unique_ptr<Penwick> make_window(TestEnv &t, const QString &text)
    {
        return window_with_text(t, text);
    }

    QStringList temporary_pngs() const
    {
        QStringList found;
        // Searches subfolders too, since a temporary file may sit in a directory created below the
        // root.
        QDirIterator it(temp_root_.path(), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

private slots:
    void initTestCase()
    {
        // The export's temporary PNG files land here, where the tests can see whether any remain.
        QVERIFY(temp_root_.isValid());
        // Qt takes its temporary path from TMPDIR on Unix. Setting it here, before the first test
        // function, makes it apply to each export that follows.
        qputenv("TMPDIR", QFile::encodeName(temp_root_.path()));
    }

    // Qt Test calls this after each test function and after each data row, so a leftover PNG is
    // reported against the row that produced it.
    void cleanup()
    {
        QCOMPARE(temporary_pngs(), QStringList());
    }

    // Width and height are in pixels, margin and placed_width in millimetres. On A4, placed_width
    // is (210 - 2 * margin) * scale / 100, and the usable page height is 297 - 2 * margin.
    void pages_follow_the_geometry_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("margin");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("placed_width");
        QTest::addColumn<Slices>("slices");
        // 200 mm across 1600 px is 0.125 mm per row, and 287 / 0.125 = 2296 rows.
        QTest::newRow("287 mm high fits one page exactly") << 1600 << 2296 << 5 << 100.0 << 200.0 << Slices{{0, 2296}};
        QTest::newRow("one row more needs a second page")
            << 1600 << 2297 << 5 << 100.0 << 200.0 << Slices{{0, 2296}, {2296, 1}};
        QTest::newRow("twice the page height is two full pages")
            << 1600 << 4592 << 5 << 100.0 << 200.0 << Slices{{0, 2296}, {2296, 2296}};
        // 400 mm across 1600 px is 0.25 mm per row, so 287 mm takes 1148 rows. The placed width
        // isn't clamped to the page.
        QTest::newRow("200 % runs off the right and holds 1148 rows per page")
            << 1600 << 2296 << 5 << 200.0 << 400.0 << Slices{{0, 1148}, {1148, 1148}};
        // 100 mm across 1600 px is 0.0625 mm per row, so a single page takes all 4592 rows.
        QTest::newRow("50 % stays at the left margin, narrower") << 1600 << 4592 << 5 << 50.0 << 100.0
                                                                << Slices{{0, 4592}};
        // 190 mm across 1900 px is 0.1 mm per row; 277 mm of height then holds 2770 rows and
        // leaves one over.
        QTest::newRow("wider margins") << 1900 << 2771 << 10 << 100.0 << 190.0 << Slices{{0, 2770}, {2770, 1}};
        // 1000 px at 143 %: 1003.4965 rows per page. Truncating starts and heights apart would
        // drop row 3009 between the third and fourth page, and the last row of a 2007-row image.
        QTest::newRow("no row falls between pages")
            << 1000 << 3500 << 5 << 143.0 << 286.0 << Slices{{0, 1003}, {1003, 1003}, {2006, 1004}, {3010, 490}};
        // 2007 rows at 0.286 mm make 574.002 mm, just more than two pages of 287 mm. The third
        // page starts at the whole part of 2 * 1003.4965, row 2006, and holds that row alone.
        QTest::newRow("the last row gets a page of its own")
            << 1000 << 2007 << 5 << 143.0 << 286.0 << Slices{{0, 1003}, {1003, 1003}, {2006, 1}};
    }

    void pages_follow_the_geometry()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, margin);
        QFETCH(double, scale);
        QFETCH(double, placed_width);
        QFETCH(Slices, slices);
        PdfSettings settings;
        // All four sides are equal here; the test that sets the margins through the dialog covers
        // unequal ones.
        settings.margin_top = settings.margin_bottom = settings.margin_left = settings.margin_right = margin;
        settings.scale_percentage = scale;
        const QList<ImagePageSlice> pages = plan_image_pdf_pages(width, height, settings);
        // QCOMPARE returns from the test on a mismatch, so the loop can index slices without
        // running past its end.
        QCOMPARE(pages.size(), slices.size());
        // Pixels stay square, so the horizontal millimetres per pixel also give the height of a
        // row.
        const double mm_per_row = placed_width / width;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QCOMPARE(pages[i].first_row, slices[i].first_row);
            QCOMPARE(pages[i].rows, slices[i].rows);
            QCOMPARE(pages[i].x, double(margin));
            QCOMPARE(pages[i].y, double(margin));
            QVERIFY(qAbs(pages[i].width - placed_width) < 1e-9);
            QVERIFY(qAbs(pages[i].height - slices[i].rows * mm_per_row) < 1e-9);
            // A page may reach into the bottom margin by less than one row.
            QVERIFY(pages[i].height < 297.0 - 2 * margin + mm_per_row);
        }
        // Every table row expects at least one slice and the sizes already match, so last() has an
        // element to return. The plan has to end exactly on the image's final row.
        const ImagePageSlice &last = pages.last();
        QCOMPARE(last.first_row + last.rows, height);
    }

    // The width is fixed at 1600 px and the margins stay at their default of 5 mm, so the slice
    // heights are those of the planner table, this time read from the written file.
    void exported_pages_hold_the_slices_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<int>>("image_heights");
        QTest::newRow("one page") << 2296 << 100.0 << QList<int>{2296};
        QTest::newRow("second page one row") << 2297 << 100.0 << QList<int>{2296, 1};
        QTest::newRow("two full pages") << 4592 << 100.0 << QList<int>{2296, 2296};
        QTest::newRow("200 %") << 2296 << 200.0 << QList<int>{1148, 1148};
    }

    void exported_pages_hold_the_slices()
    {
        QFETCH(int, height);
        QFETCH(double, scale);
        QFETCH(QList<int>, image_heights);
        TestEnv t;
        // The hook stands in for painting the preview, which gives the export an image of exactly
        // known size.
        t.preview_capture = [height] { return banded_image(1600, height); };
        auto w = make_window(t, QStringLiteral("# unused"));
        w->pdf_settings.scale_percentage = scale;
        const QString out = t.path(QStringLiteral("out.pdf"));
        // The file prompt inside export_pdf takes its answer from this queue, so the name has to
        // be there before the call.
        t.prompts->file_names.enqueue(out);
        ConsoleCapture console;
        w->export_pdf();

        // The text in brackets names the route taken; the fallback reports QPdfWriter instead.
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("Exported to PDF: %1 (Preview Image)").arg(out));
        QVERIFY(console.contains(QStringLiteral("[_save_image_as_pdf] Successfully saved high-quality PDF: %1").arg(out)));
        QString error;
        const pdf_probe::Info info = pdf_probe::info(out, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(info.pages, image_heights.size());
        // A4 in points: 210 / 25.4 * 72 = 595.28 and 297 / 25.4 * 72 = 841.89. Half a point of
        // slack absorbs rounding in the page box.
        QVERIFY(qAbs(info.page_size_pt.width() - 595.28) < 0.5 && qAbs(info.page_size_pt.height() - 841.89) < 0.5);
        const QList<pdf_probe::PlacedImage> images = pdf_probe::images(out, &error);
        QCOMPARE(images.size(), image_heights.size());
        for (qsizetype i = 0; i < images.size(); ++i) {
            // The probe numbers pages from 1. Together with the equal counts, this proves one
            // image per page, in order.
            QCOMPARE(images[i].page, int(i + 1));
            // Unchanged pixel dimensions show that the slices were cut from the capture and not
            // resampled.
            QCOMPARE(images[i].width, 1600);
            QCOMPARE(images[i].height, image_heights[i]);
            QVERIFY2(images[i].encoding != QLatin1String("jpeg"), "the capture must be stored losslessly");
        }
    }

    void the_image_is_anchored_at_the_margins_the_dialog_set()
    {
        TestEnv t;
        t.preview_capture = [] { return banded_image(1850, 1000); };
        auto w = make_window(t, QString());
        with_modal_dialog([](PDFExportSettingsDialog *d) {
            // Right and bottom keep their default of 5 mm, so the printable width becomes 210 - 20
            // - 5 = 185 mm.
            d->margin_left_spin->setValue(20);
            d->margin_top_spin->setValue(30);
            d->accept();
        });
        w->show_pdf_settings();
        QCOMPARE(w->pdf_settings.margin_left, 20);
        QCOMPARE(w->pdf_settings.margin_top, 30);

        // 185 mm printable width: 1850 px at 0.1 mm per pixel, 1000 rows = 100 mm.
        const QString out = t.path(QStringLiteral("margins.pdf"));
        t.prompts->file_names.enqueue(out);
        w->export_pdf();
        QString error;
        const QImage page = pdf_probe::render_page(out, 1, 25.4, &error);  // one pixel per millimetre
        QVERIFY2(!page.isNull(), qPrintable(error));
        QVERIFY2(qAbs(page.width() - 210) <= 1 && qAbs(page.height() - 297) <= 1,  // the renderer rounds up
                 qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
        // The image should cover x from 20 to 205 and y from 30 to 130. The seven samples lie one
        // or two millimetres inside or outside those edges, which leaves room for blurred borders
        // in the rendering.
        QVERIFY(is_white(page.pixel(18, 50)));
        QVERIFY(!is_white(page.pixel(21, 50)));
        QVERIFY(is_white(page.pixel(100, 28)));
        QVERIFY(!is_white(page.pixel(100, 31)));
        QVERIFY(!is_white(page.pixel(203, 128)));
        QVERIFY(is_white(page.pixel(207, 100)));
        QVERIFY(is_white(page.pixel(100, 132)));
    }

    void a_null_capture_falls_back_to_the_text_renderer_in_the_same_file()
    {
        TestEnv t;
        t.preview_capture = [] { return QImage(); };
        auto w = make_window(t, QStringLiteral("# 見出しの文字\n\nplain words here\n\n| a | b |\n|---|---|\n| c | d |"));
        // The target already has content, so the test also shows that the fallback replaces an
        // existing file.
        const QString out = t.write_file(QStringLiteral("existing.pdf"), QByteArray("old content"));
        t.prompts->file_names.enqueue(out);
        ConsoleCapture console;
        w->export_pdf();

        QVERIFY(console.contains(QStringLiteral("[export_pdf] Failed to capture preview image")));
        // Only the start is compared, because the rest of the message after the dash is left open
        // here.
        QVERIFY(w->status_bar->currentMessage().startsWith(QStringLiteral("Exported to PDF: %1 (QPdfWriter - ").arg(out)));
        QString error;
        // No images means the page was written as text. The error check follows because an empty
        // list could also come from a failed read.
        QCOMPARE(pdf_probe::images(out, &error).size(), 0);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Markdown markers are gone, and the cells of a table row share a line, so "| a | b |"
        // reads back as "a b".
        QCOMPARE(pdf_probe::lines(pdf_probe::words(out)), (QStringList{"見出しの文字", "plain words here", "a b", "c d"}));
    }

    void a_failing_capture_falls_back_to_the_text_renderer()
    {
        TestEnv t;
        // The explicit return type is needed: a lambda body that only throws would be deduced as
        // void and wouldn't fit the hook.
        t.preview_capture = []() -> QImage { throw std::runtime_error("paint failed"); };
        auto w = make_window(t, QStringLiteral("fallback text"));
        const QString out = t.path(QStringLiteral("thrown.pdf"));
        t.prompts->file_names.enqueue(out);
        ConsoleCapture console;
        w->export_pdf();
        QVERIFY(console.contains(QStringLiteral("[export_pdf] Preview image capture error: paint failed")));
        QCOMPARE(pdf_probe::lines(pdf_probe::words(out)), QStringList{"fallback text"});
    }

    void a_partial_preview_is_not_exported_in_place_of_the_document()
    {
        TestEnv t;
        // The text is about 45 characters long, so a limit of 30 cuts the preview short.
        t.preview_limits.characters = 30;
        t.preview_limits.part_characters = 10;
        WindowOptions options;
        options.rendered = true;
        auto w = window_with_text(t, QStringLiteral("# 長い文書の見出し\n\nmore words than the preview takes"), options);
        // A precondition: with a complete preview, the comparison below would prove nothing about
        // partial ones.
        QVERIFY(w->preview_partial);
        const QString out = t.path(QStringLiteral("partial.pdf"));
        t.prompts->file_names.enqueue(out);
        w->export_pdf();
        QCOMPARE(pdf_probe::lines(pdf_probe::words(out)),
                 (QStringList{"長い文書の見出し", "more words than the preview takes"}));
    }

    void the_real_capture_paints_the_whole_preview_document_at_twice_its_size()
    {
        TestEnv t;
        QString text;
        // Sixty sections make the document taller than the viewport, which the check further down
        // confirms.
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral("## Section %1\n\nSome paragraph text for section %1.\n\n").arg(i);
        auto w = make_window(t, text);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The spy has to exist before update_preview, or an early emission would be missed.
        QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
        w->update_preview();
        QVERIFY(wait_for_emissions(replaced, 1, 5000));

        const QSizeF document = w->preview->document()->size();
        QVERIFY(document.height() > w->preview->viewport()->height());  // more than the visible part
        const QImage captured = w->_capture_preview_as_image();
        // Each side is truncated to whole pixels before doubling: a width of 640.7 gives 1280, not
        // 1281.
        QCOMPARE(captured.size(), QSize(int(document.width()) * 2, int(document.height()) * 2));
        // Looks for one non-white pixel in the bottom tenth. A capture limited to the visible part
        // would leave that region blank or be too short.
        bool has_ink_near_the_end = false;
        for (int x = 0; x < captured.width() && !has_ink_near_the_end; ++x) {
            for (int y = captured.height() * 9 / 10; y < captured.height() && !has_ink_near_the_end; ++y)
                has_ink_near_the_end = !is_white(captured.pixel(x, y));
        }
        QVERIFY(has_ink_near_the_end);

        const QString out = t.path(QStringLiteral("preview.pdf"));
        t.prompts->file_names.enqueue(out);
        w->export_pdf();
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("Exported to PDF: %1 (Preview Image)").arg(out));
        const QList<pdf_probe::PlacedImage> images = pdf_probe::images(out);
        QVERIFY(!images.isEmpty());
        int rows = 0;
        for (const auto &image : images) {
            QCOMPARE(image.width, captured.width());
            rows += image.height;
        }
        // Allows the total to differ by up to one row per page.
        QVERIFY(qAbs(rows - captured.height()) <= images.size());
        QCOMPARE(pdf_probe::info(out).pages, images.size());
    }

    void cancelling_the_file_dialog_does_nothing()
    {
        TestEnv t;
        bool captured = false;
        // The flag records whether the capture ran at all, so the test can tell that cancelling
        // comes before any painting.
        t.preview_capture = [&captured] {
            captured = true;
            return banded_image(10, 10);
        };
        auto w = make_window(t, QStringLiteral("text"));
        w->current_file = t.path(QStringLiteral("docs/report.md"));
        w->last_file_path = t.path(QStringLiteral("docs"));
        w->status_bar->showMessage(QStringLiteral("before"));
        ConsoleCapture console;
        w->export_pdf();
        const auto *asked = t.prompts->last(QStringLiteral("save"));
        QVERIFY(asked);
        QCOMPARE(asked->title, QStringLiteral("Export PDF"));
        // The suggested name joins the last used folder with the current file's base name, its .md
        // replaced by .pdf.
        QCOMPARE(asked->text, QDir(t.path(QStringLiteral("docs"))).filePath(QStringLiteral("report.pdf")));
        QVERIFY(console.contains(QStringLiteral("[export_pdf] No filename selected, export cancelled")));
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("before"));
        QVERIFY(!captured);
        QVERIFY(QDir(t.path(QStringLiteral("docs"))).entryList(QDir::Files).isEmpty());
    }

    void an_unwritable_target_reports_the_error()
    {
        TestEnv t;
        t.preview_capture = [] { return banded_image(100, 100); };
        auto w = make_window(t, QStringLiteral("text"));
        // The parent folders don't exist, so neither the image route nor the text fallback can
        // create the file.
        const QString out = t.path(QStringLiteral("missing/folder/out.pdf"));
        t.prompts->file_names.enqueue(out);
        ConsoleCapture console;
        w->export_pdf();
        QVERIFY(console.contains(QStringLiteral("[_save_image_as_pdf] Error saving image as PDF: ")));
        // A failed image save is logged with the same prefix as a capture that throws; the status
        // bar then carries the export's final error.
        QVERIFY(console.contains(QStringLiteral("[export_pdf] Preview image capture error: ")));
        QVERIFY2(w->status_bar->currentMessage().startsWith(QLatin1String("Error exporting PDF: ")),
                 qPrintable(w->status_bar->currentMessage()));
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(t.prompts->asked.size(), 1);  // only the file dialog
    }

    void settings_dialog_offers_the_ranges()
    {
        PDFExportSettingsDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("PDFエクスポート設定"));
        QVERIFY(dialog.isModal());
        for (QSpinBox *spin : {dialog.margin_top_spin, dialog.margin_bottom_spin, dialog.margin_left_spin,
                               dialog.margin_right_spin}) {
            QCOMPARE(spin->minimum(), 0);
            QCOMPARE(spin->maximum(), 50);
            QCOMPARE(spin->suffix(), QStringLiteral(" mm"));
            QCOMPARE(spin->value(), 5);
        }
        QCOMPARE(dialog.scale_spin->minimum(), 10.0);
        QCOMPARE(dialog.scale_spin->maximum(), 500.0);
        QCOMPARE(dialog.scale_spin->decimals(), 1);
        QCOMPARE(dialog.scale_spin->suffix(), QStringLiteral(" %"));
        // An untouched dialog must give back exactly the default settings.
        QCOMPARE(dialog.get_settings(), PdfSettings());

        PdfSettings custom;
        // Four different margins, so that two swapped fields would show up in the round trip.
        custom.margin_top = 1;
        custom.margin_bottom = 2;
        custom.margin_left = 3;
        custom.margin_right = 4;
        custom.scale_percentage = 87.5;
        dialog.set_settings(custom);
        QCOMPARE(dialog.get_settings(), custom);
        // The spin boxes correct what they are given: one decimal turns 123.44 into 123.4, and the
        // maximum turns 80 into 50.
        dialog.scale_spin->setValue(123.44);
        dialog.margin_top_spin->setValue(80);
        QCOMPARE(dialog.get_settings().scale_percentage, 123.4);
        QCOMPARE(dialog.get_settings().margin_top, 50);
    }

    void settings_are_replaced_only_when_accepted()
    {
        TestEnv t;
        auto w = make_window(t, QString());
        ConsoleCapture console;
        with_modal_dialog([](PDFExportSettingsDialog *d) {
            d->scale_spin->setValue(150.0);
            d->margin_right_spin->setValue(12);
            d->reject();
        });
        w->show_pdf_settings();
        QCOMPARE(w->pdf_settings, PdfSettings());
        QVERIFY(console.contains(QStringLiteral("[show_pdf_settings] Settings dialog cancelled")));

        with_modal_dialog([](PDFExportSettingsDialog *d) {
            // Reopening shows 100 %, not the 150 % typed before the rejection, so discarded edits
            // don't leak into the next dialog.
            QCOMPARE(d->scale_spin->value(), 100.0);
            d->scale_spin->setValue(150.0);
            d->margin_right_spin->setValue(12);
            // Clicks the real button instead of calling accept(), which covers its connection as
            // well.
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        w->show_pdf_settings();
        PdfSettings expected;
        expected.scale_percentage = 150.0;
        expected.margin_right = 12;
        QCOMPARE(w->pdf_settings, expected);
        QCOMPARE(w->status_bar->currentMessage(), QStringLiteral("PDF export settings updated"));
        // Margins are logged as integers, while the scale keeps its decimal even for a whole
        // value, as in 150.0.
        QVERIFY(console.contains(QStringLiteral(
            "[show_pdf_settings] Settings updated: {\"margin_top\": 5, \"margin_bottom\": 5, \"margin_left\": 5, "
            "\"margin_right\": 12, \"scale_percentage\": 150.0}")));

        // A fresh window starts from the defaults again.
        auto again = make_window(t, QString());
        QCOMPARE(again->pdf_settings, PdfSettings());
    }
};

// Supplies main(), creates the application object that widgets need and runs the private slots in
// declaration order. The moc include after it is required because the Q_OBJECT class is defined in
// a .cpp file.
QTEST_MAIN(TestPdfExport)
#include "tst_pdf_export.moc"
