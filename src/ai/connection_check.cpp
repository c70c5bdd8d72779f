/*
 * Checks the chosen AI providers on a worker thread while a small progress window is shown. The
 * worker writes its verdicts into its own members, and the UI thread reads them only after the
 * finished signal, so they need no lock. start_connection_check ties the two together: it copies
 * the results out of the thread, passes them to the callback in a later event-loop turn and then
 * removes the window.
 */
#include "ai/connection_check.h"

#include "core/console.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

// The two flags are declared before config_, so they are read from `config` before it is moved
// from.
AIConnectionCheckThread::AIConnectionCheckThread(ConnectionCheckConfig config, QObject *parent)
    : AbandonableThread(parent), check_lm_studio(config.check_lm_studio), check_gemini(config.check_gemini),
      config_(std::move(config))
{
}

void AIConnectionCheckThread::probe()
{
    if (check_lm_studio) {
        emit status_update(QStringLiteral("LM Studioの接続を確認しています..."));
        probes::LmStudioModels listed = probes::lm_studio_models(
            {config_.lm_studio_client_available, config_.lm_studio_base_url, config_.lm_studio_api_key}, &_abort);
        // Stored before the context length is asked for, so a failure in that second request
        // doesn't lose the verdict.
        lm_studio_verified = listed.reached;
        lm_studio_models = std::move(listed.ids);
        if (listed.reached && !lm_studio_models.isEmpty())
            lm_studio_context_length = probes::lm_studio_context_length(
                {config_.lm_studio_client_available, config_.lm_studio_base_url, config_.lm_studio_api_key},
                lm_studio_models.first(), &_abort);
    }
    if (check_gemini) {
        emit status_update(QStringLiteral("Geminiの接続を確認しています..."));
        const probes::GeminiTarget &g = config_.gemini;
        // A blank key or model counts as a failed check and saves the network call; a key of
        // spaces only gives false.
        const bool configured =
            g.client_available && !g.api_key.trimmed().isEmpty() && !g.model.trimmed().isEmpty();
        if (!configured) {
            gemini_verified = false;
            return;
        }
        const probes::GeminiCheck check = probes::gemini_check(g, &_abort);
        gemini_replacement_model = check.replacement_model;
        gemini_verified = check.verified;
    }
}

// An exception that leaves run() would end the whole program, so all are caught and logged here.
void AIConnectionCheckThread::run()
{
    try {
        probe();
        return;
    } catch (const std::exception &e) {
        console::log(QStringLiteral("AI"), QStringLiteral("接続確認中にエラーが発生しました: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        console::log(QStringLiteral("AI"), QStringLiteral("接続確認中にエラーが発生しました: unknown failure"));
    }
    // This tests whether the optional is unset, not whether it holds false. After an exception, a
    // provider that was to be checked but got no verdict becomes false, since unset means "not
    // checked". If the LM Studio probe throws with both switched on, both end up false.
    if (check_lm_studio && !lm_studio_verified)
        lm_studio_verified = false;
    if (check_gemini && !gemini_verified)
        gemini_verified = false;
}

ConnectionCheckWindow::ConnectionCheckWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("connection_check_window"));
    setWindowTitle(QStringLiteral("AI機能確認中"));
    setModal(false);
    setMinimumWidth(400);
    auto *layout = new QVBoxLayout(this);
    label_ = new QLabel(QStringLiteral("AI機能の接続を確認しています..."), this);
    label_->setObjectName(QStringLiteral("status_label"));
    layout->addWidget(label_);
    auto *bar = new QProgressBar(this);
    // An empty range makes Qt show a busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setMinimumHeight(30);
    layout->addWidget(bar);
}

void ConnectionCheckWindow::set_status(const QString &text)
{
    label_->setText(text);
}

void start_connection_check(QWidget *window, const ConnectionCheckConfig &config, ConnectionResults apply)
{
    // The window is a child of `window` and can be destroyed during the check, so it is held by a
    // pointer that turns null.
    QPointer<ConnectionCheckWindow> progress = new ConnectionCheckWindow(window);
    progress->show();
    // Lets the new window paint at once. User input is held back so that a click can't run other
    // code in the middle of this function.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    auto *thread = new AIConnectionCheckThread(config);
    // The signal comes from the worker and the receiver lives on the UI thread, so Qt queues the
    // call and the label is touched only there.
    QObject::connect(thread, &AIConnectionCheckThread::status_update, progress.data(),
                     &ConnectionCheckWindow::set_status);
    // Both run on the UI thread; with `window` as context, nothing runs once it is gone.
    QObject::connect(thread, &QThread::finished, window, [thread, window, progress, apply = std::move(apply)] {
        // Everything is copied or moved out now because the thread deletes itself and may be gone
        // when the timer fires. Moving the list is fine as run() has ended.
        ConnectionCheckResults results{thread->lm_studio_verified, thread->gemini_verified,
                                       thread->gemini_replacement_model, std::move(thread->lm_studio_models),
                                       thread->lm_studio_context_length};
        // The zero timer lets the finished handler return before `apply` runs. A standard
        // exception from `apply` is caught, so the progress window is still closed.
        QTimer::singleShot(0, window, [results = std::move(results), progress, apply] {
            try {
                apply(results);
            } catch (const std::exception &e) {
                console::log(QStringLiteral("AI"),
                             QStringLiteral("UI更新中に予期しないエラーが発生しました: %1").arg(QString::fromUtf8(e.what())));
            }
            if (progress) {
                if (progress->isVisible())
                    progress->close();
                progress->deleteLater();
            }
        });
    });
    // The connections and the release are set up before start(), so even a thread that ends at
    // once is handled.
    thread->release_when_done();
    thread->start();
}
