// PDF export of a generated document of about 100 (and 300) text-renderer pages through
//   page    the export command: the preview painted page by page at 2x, each page placed and let go
//   whole   the whole preview captured as one image, then sliced onto A4 by the same writer
//   legacy  the whole capture, each slice handed to the writer as a PNG temporary file and the
//           PDF built in memory (the export as it was before it went page by page)
//   text    the line-by-line text renderer
// Each path runs in its own child process so that ru_maxrss, a high-water mark, belongs to it.
// "UI stall" is the longest time the event loop did not run during an export (a 5 ms timer
// measures the gaps between its turns), on the wall clock and in CPU time of the UI thread; on a
// machine shared with other work the wall figures include time the processor was elsewhere.
//
//   bench_export [RUNS]          calibrate the sizes, run the children, print the table
//   bench_export --child MODE BYTES RUNS

#include "core/console.h"
#include "app/penwick.h"
#include "app/user_prompts.h"
#include "window_env.h"
#include "doc_generator.h"
#include "editor/drag_drop_text_edit.h"
#include "export/image_pdf.h"
#include "export/pdf_text_renderer.h"
#include "export/pdf_writer.h"
#include "preview/preview_browser.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QTemporaryFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU time of the calling (UI) thread: unlike the wall clock it does not count the time other
// programs on a busy machine hold the processor.
double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long max_rss_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int pdf_pages(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {path});
    process.waitForFinished(60000);
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const auto m = pages.match(QString::fromUtf8(process.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Answers every save dialog with the same file.
class FixedAnswer : public QtUserPrompts
{
public:
    explicit FixedAnswer(QString file) : file_(std::move(file)) {}
    QString save_file_name(QWidget *, const QString &, const QString &, const QString &) override { return file_; }

private:
    QString file_;
};

// The slices as PNG files read back by the writer, the whole PDF kept in memory until the end.
void write_image_pdf_legacy(const QImage &image, const QString &filename, const PdfSettings &settings)
{
    PdfDocument pdf;
    for (const ImagePageSlice &slice : plan_image_pdf_pages(image.width(), image.height(), settings)) {
        pdf.add_page();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.copy(0, slice.first_row, image.width(), slice.rows).save(&buffer, "PNG", 100);
        QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("penwick_bench_XXXXXX.png")));
        file.open();
        file.write(png);
        file.close();
        pdf.image(file.fileName(), slice.x, slice.y, slice.width, slice.height);
    }
    pdf.output(filename);
}

int run_child(const QString &mode, qsizetype bytes, int runs)
{
    console::set_sink([](const QString &) {});
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("bench.pdf"));
    PenwickEnv env = bench_env(dir.path());
    env.prompts = std::make_shared<FixedAnswer>(out);
    if (mode == QLatin1String("text"))
        env.preview_capture = [] { return QImage(); };

    const QString doc = generate_markdown_document(bytes);
    Penwick window(false, env);
    window.markdown_content = doc;
    window.editor->setPlainText(doc);
    window.show();
    QEventLoop loop;
    QObject::connect(&window, &Penwick::preview_content_replaced, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    window.update_preview();
    loop.exec();
    const QSizeF document = window.preview->document()->size();
    const long rss_before = max_rss_kb();

    QList<double> totals;
    QList<double> cpu;
    QString status = QStringLiteral("-)");
    double worst_stall_ms = 0;
    double worst_stall_cpu_ms = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        qint64 last_turn = 0;
        qint64 worst = 0;
        double last_turn_cpu = 0;
        double worst_cpu = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last_turn);
            last_turn = now;
            const double now_cpu = thread_cpu_ms();
            worst_cpu = std::max(worst_cpu, now_cpu - last_turn_cpu);
            last_turn_cpu = now_cpu;
        });
        tick.start();
        const double cpu_before = cpu_ms();
        last_turn_cpu = thread_cpu_ms();
        clock.start();
        if (mode == QLatin1String("whole")) {
            window._save_image_as_pdf(window._capture_preview_as_image(), out);
        } else if (mode == QLatin1String("legacy")) {
            write_image_pdf_legacy(window._capture_preview_as_image(), out, window.pdf_settings);
        } else {
            window.export_pdf();
            status = window.status_bar->currentMessage().section(QLatin1Char('('), 1);
        }
        const qint64 total = clock.nsecsElapsed();
        cpu << cpu_ms() - cpu_before;
        worst_stall_cpu_ms = std::max(worst_stall_cpu_ms, std::max(worst_cpu, thread_cpu_ms() - last_turn_cpu));
        tick.stop();
        totals << total / 1e6;
        worst_stall_ms = std::max(worst_stall_ms, std::max(worst, total - last_turn) / 1e6);
    }
    QString split = QStringLiteral("-");
    if (mode == QLatin1String("page")) {
        // Where the time of one page-by-page export goes: painting the pages, the rest is the writer.
        QTextDocument &doc = *window.preview->document();
        const QSize size = document_capture_size(doc);
        QElapsedTimer clock;
        qint64 painting = 0;
        QImage canvas;
        clock.start();
        write_paged_image_pdf(
            size,
            [&](const ImagePageSlice &slice) {
                QElapsedTimer paint;
                paint.start();
                QImage page = paint_document_rows(doc, size.width(), slice.first_row, slice.rows, &canvas);
                painting += paint.nsecsElapsed();
                return page;
            },
            out, window.pdf_settings);
        const qint64 total = clock.nsecsElapsed();
        split = QStringLiteral("paint %1 ms + pdf %2 ms (%3 x %4 px)")
                    .arg(painting / 1e6, 0, 'f', 0)
                    .arg((total - painting) / 1e6, 0, 'f', 0)
                    .arg(size.width())
                    .arg(size.height());
    }
    if (mode == QLatin1String("whole")) {
        QElapsedTimer clock;
        clock.start();
        const QImage image = window._capture_preview_as_image();
        const double capture_ms = clock.nsecsElapsed() / 1e6;
        clock.restart();
        window._save_image_as_pdf(image, out);
        // A capture taller than the raster engine can address would come out blank at the end.
        bool ink_in_last_page = false;
        for (int y = std::max(0, image.height() - 2296); y < image.height() && !ink_in_last_page; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width() && !ink_in_last_page; ++x)
                ink_in_last_page = qGray(line[x]) < 200;
        }
        split = QStringLiteral("capture %1 ms + pdf %2 ms (%3 x %4 px, %5)")
                    .arg(capture_ms, 0, 'f', 0)
                    .arg(clock.nsecsElapsed() / 1e6, 0, 'f', 0)
                    .arg(image.width())
                    .arg(image.height())
                    .arg(ink_in_last_page ? QStringLiteral("text on the last page") : QStringLiteral("last page blank"));
    }
    std::printf("RESULT\t%s\t%.0f\t%.0f\t%d\t%ld\t%ld\t%.0f\t%.0fx%.0f\t%s\t%s\t%.0f\t%.0f\n", qPrintable(mode), median(totals),
                *std::min_element(totals.begin(), totals.end()), pdf_pages(out), rss_before, max_rss_kb(),
                worst_stall_ms, document.width(), document.height(), qPrintable(split), qPrintable(status), median(cpu), worst_stall_cpu_ms);
    return 0;
}

// The generated size whose text-path PDF has about pages pages.
qsizetype calibrate(int pages)
{
    console::set_sink([](const QString &) {});
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("calibrate.pdf"));
    PdfFontOptions options;
    qsizetype bytes = 20000;
    write_markdown_text_pdf(generate_markdown_document(bytes), out, options);
    const int probe_pages = std::max(1, pdf_pages(out));
    bytes = bytes * pages / probe_pages;
    write_markdown_text_pdf(generate_markdown_document(bytes), out, options);
    const int second = std::max(1, pdf_pages(out));
    console::set_sink(nullptr);
    return bytes * pages / second;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return run_child(args[2], args[3].toLongLong(), args[4].toInt());

    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    const qsizetype bytes = calibrate(100);
    std::printf("Generated document: %lld bytes (UTF-8) for 100 pages, %d runs per path, median and best of the runs\n\n",
                static_cast<long long>(bytes), runs);
    std::printf("| path | text pages | median ms | best ms | median CPU ms | PDF pages | RSS before export MB | peak RSS MB | UI stall ms | UI stall CPU ms | preview document px | split | status |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- | --- | --- |\n");
    // The whole-image paths hold the whole picture (about 2 GB at 300 pages); they run at 100.
    const QList<std::pair<QString, int>> cases = {{QStringLiteral("page"), 100},  {QStringLiteral("whole"), 100},
                                                  {QStringLiteral("legacy"), 100}, {QStringLiteral("text"), 100},
                                                  {QStringLiteral("page"), 300}};
    for (const auto &[mode, pages] : cases) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), mode, QString::number(bytes * pages / 100), QString::number(runs)});
        child.waitForFinished(-1);
        for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("RESULT\t")))
                continue;
            const QStringList f = line.split(QLatin1Char('\t'));
            std::printf("| %s | %d | %s | %s | %s | %s | %.0f | %.0f | %s | %s | %s | %s | (%s |\n", qPrintable(f[1]), pages,
                        qPrintable(f[2]), qPrintable(f[3]), qPrintable(f[11]), qPrintable(f[4]), f[5].toDouble() / 1024.0,
                        f[6].toDouble() / 1024.0, qPrintable(f[7]), qPrintable(f[12]), qPrintable(f[8]), qPrintable(f[9]), qPrintable(f[10]));
            std::fflush(stdout);
        }
    }
    return 0;
}
