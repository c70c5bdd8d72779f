/*
 * Drives a Penwick window through its view features: dividing the panes, zooming the preview,
 * staying on top and picking up its icon. Most tests build the window on a fresh TestEnv, call a
 * method or toggle an action, then compare the status bar message with the state of the widgets.
 * Tests that need real geometry, visibility or event delivery show the window first, while the
 * size arithmetic is checked on its own without a window. Qt Test takes the rows of a data-driven
 * test from the function of the same name ending in _data.
 */
#include "app/penwick.h"
#include "app/view_modes.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/preview_browser.h"
#include "support/test_env.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

class TestView : public QObject
{
    Q_OBJECT

    static bool shown(Penwick &w)
    {
        // show() only asks for the window. Waiting until it is exposed lets the layout run, so
        // splitter sizes read afterwards are real ones. A timeout gives false, which the callers
        // turn into a failure.
        w.show();
        return QTest::qWaitForWindowExposed(&w);
    }

private slots:
    void splitter_sizes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QString>("message");
        QTest::newRow("half, even width") << int(ViewMode::Half) << 1200 << QList<int>{600, 600} << "View: Half (50/50)";
        // 1001 / 2 is 500 in whole pixels, so both panes get 500 and the odd pixel goes to
        // neither.
        QTest::newRow("half, odd width: two equal halves one short")
            << int(ViewMode::Half) << 1001 << QList<int>{500, 500} << "View: Half (50/50)";
        QTest::newRow("editor only") << int(ViewMode::MaxEdit) << 1001 << QList<int>{1001, 0} << "View: MaxSize(Edit)";
        QTest::newRow("preview only") << int(ViewMode::MaxPreview) << 1001 << QList<int>{0, 1001}
                                      << "View: MaxSize(Preview)";
    }
    void splitter_sizes()
    {
        QFETCH(int, mode);
        QFETCH(int, width);
        QFETCH(QList<int>, sizes);
        QFETCH(QString, message);
        QCOMPARE(splitter_sizes_for(ViewMode(mode), width), sizes);
        QCOMPARE(view_mode_message(ViewMode(mode)), message);
    }

    void view_modes_divide_the_window()
    {
        TestEnv t;
        Penwick w(false, t.env());
        w.resize(1001, 600);
        QVERIFY(shown(w));

        w.set_max_edit_view();
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("View: MaxSize(Edit)"));
        QCOMPARE(w.splitter->sizes().at(1), 0);
        // The splitter handle and the margins take a few of the 1001 pixels, so a floor is checked
        // instead of an exact width.
        QVERIFY(w.splitter->sizes().at(0) > 900);

        w.set_max_preview_view();
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("View: MaxSize(Preview)"));
        QCOMPARE(w.splitter->sizes().at(0), 0);
        QVERIFY(w.splitter->sizes().at(1) > 900);

        // Back from a collapsed pane to two equal ones (the splitter's own width may be odd).
        w.set_max_edit_view();
        w.set_half_view();
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("View: Half (50/50)"));
        const QList<int> sizes = w.splitter->sizes();
        QVERIFY2(qAbs(sizes.at(0) - sizes.at(1)) <= 1, qPrintable(QStringLiteral("%1 / %2").arg(sizes.at(0)).arg(sizes.at(1))));
        // Two collapsed panes would also count as equal, so each must have real width too.
        QVERIFY(sizes.at(0) > 400);
    }

    void zoom_steps_data()
    {
        QTest::addColumn<QString>("steps"); // '+' zoom in, '-' zoom out
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("steps_applied");
        // The counter starts at 2 for 100% and each step is worth 50%, so one step out leaves 1,
        // shown as 50%.
        QTest::newRow("out from the start") << "-" << "Zoom: 50%" << 1;
        QTest::newRow("out twice stops at the minimum") << "--" << "Zoom: minimum (50%)" << 1;
        QTest::newRow("three in") << "+++" << "Zoom: 250%" << 5;
        QTest::newRow("one in") << "+" << "Zoom: 150%" << 3;
        QTest::newRow("in and out again") << "+-" << "Zoom: 100%" << 2;
        // The first '-' goes from 2 to 1 and the next two are refused, so '+' leads back to 2.
        // Counting the refused steps would end at 0.
        QTest::newRow("refused steps are not counted") << "---+" << "Zoom: 100%" << 2;
    }
    void zoom_steps()
    {
        QFETCH(QString, steps);
        QFETCH(QString, message);
        QFETCH(int, steps_applied);
        TestEnv t;
        Penwick w(false, t.env());
        // The starting size depends on the platform's default font, so later sizes are compared
        // with this one and not with a constant.
        const qreal preview_size = w.preview->font().pointSizeF();
        const QFont editor_font = w.editor->font();
        for (QChar step : steps) {
            if (step == QLatin1Char('+'))
                w.zoom_in();
            else
                w.zoom_out();
        }
        QCOMPARE(w.status_bar->currentMessage(), message);
        QCOMPARE(w.zoom_steps_applied, steps_applied);
        // One font point per step, and only the preview.
        QCOMPARE(w.preview->font().pointSizeF(), preview_size + (steps_applied - 2));
        QCOMPARE(w.editor->font(), editor_font);
    }

    void wheel_zoom_is_not_counted()
    {
        TestEnv t;
        Penwick w(false, t.env());
        QVERIFY(shown(w));
        const qreal before = w.preview->font().pointSizeF();
        QWidget *viewport = w.preview->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // An angle delta of 120 is one notch of an ordinary mouse wheel. The event goes to the
        // viewport because that is where a scroll area receives its wheel events.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QVERIFY(w.preview->font().pointSizeF() > before);
        QCOMPARE(w.zoom_steps_applied, 2);
        w.zoom_in();
        // The font has already grown by the wheel, but the counter goes from 2 to 3 and so the
        // message says 150%.
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("Zoom: 150%"));
    }

    void floating_toggles_stay_on_top_and_keep_the_window()
    {
        TestEnv t;
        Penwick w(false, t.env());
        QVERIFY(shown(w));
        QVERIFY(w.floating_action);
        QVERIFY(!w.floating_action->isChecked());

        const struct
        {
            bool on;
            QString message;
        } turns[] = {{true, QStringLiteral("フローティングを有効化")}, {false, QStringLiteral("フローティングを無効化")}};
        for (const auto &turn : turns) {
            QElapsedTimer clock;
            // Started before the toggle, so the measured time cannot come out shorter than the
            // time the message was shown.
            clock.start();
            w.floating_action->setChecked(turn.on);
            QCOMPARE(w.always_on_top, turn.on);
            QCOMPARE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), turn.on);
            // Qt hides a top-level widget when its window flags change, so the window has to be
            // shown again after each toggle.
            QVERIFY(w.isVisible());
            QCOMPARE(w.status_bar->currentMessage(), turn.message);
            QTRY_VERIFY_WITH_TIMEOUT(w.status_bar->currentMessage().isEmpty(), 5000);
            QVERIFY2(clock.elapsed() >= 1400, "the floating message went away early");
        }
    }

    void shipped_icon_loads_in_several_sizes()
    {
        const QString icon_path = QFINDTESTDATA("../../data/penwick.ico");
        QVERIFY(!icon_path.isEmpty());
        const QIcon icon(icon_path);
        QVERIFY(!icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        for (int side : {16, 32, 48, 256})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QStringLiteral("no %1 px image").arg(side)));

        // Beside the executable it becomes the window's icon.
        TestEnv t;
        QFile bytes(icon_path);
        QVERIFY(bytes.open(QIODevice::ReadOnly));
        // The icon must be in place before the window is built, because the window icon is read
        // right after construction.
        t.write_file(QStringLiteral("penwick.ico"), bytes.readAll());
        ConsoleCapture console;
        Penwick w(false, t.env());
        QVERIFY(!w.windowIcon().isNull());
        QVERIFY(w.windowIcon().availableSizes().size() >= 4);
        QVERIFY(!console.contains(QStringLiteral("No valid icon found")));
    }
};

QTEST_MAIN(TestView)
#include "tst_view.moc"
