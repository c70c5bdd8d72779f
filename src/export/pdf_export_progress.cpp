/*
 * Shows how far an export has got and lets the user stop it. The clock starts with the object;
 * page_done creates the dialog once enough time has passed, runs the event loop so that a click on
 * the button can arrive, and then reads the answer.
 */
#include "export/pdf_export_progress.h"

#include <QCoreApplication>

int PdfExportProgress::show_after_ms = 500;

QString pdf_progress_text(int page, int pages)
{
    return QStringLiteral("page %1 of %2").arg(page).arg(pages);
}

PdfExportProgress::PdfExportProgress(QWidget *parent) : parent_(parent)
{
    clock_.start();
}

PdfExportProgress::~PdfExportProgress()
{
    // The QPointer is null if the parent has already destroyed the dialog, so it is not deleted
    // twice.
    delete dialog_.data();
}

void PdfExportProgress::restart()
{
    if (dialog_)
        dialog_->setValue(0);
}

bool PdfExportProgress::page_done(int page, int pages)
{
    if (cancelled_)
        return false;
    if (!dialog_ && clock_.elapsed() >= show_after_ms) {
        dialog_ = new QProgressDialog(parent_);
        dialog_->setWindowTitle(QStringLiteral("PDFエクスポート"));
        dialog_->setCancelButtonText(QStringLiteral("キャンセル"));
        dialog_->setWindowModality(Qt::WindowModal);
        // With auto-close and auto-reset on, reaching the last page would hide the dialog before
        // the export has finished.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->setRange(0, pages);
        dialog_->setLabelText(pdf_progress_text(page, pages));
        dialog_->setValue(page);
        dialog_->show();
    } else if (dialog_) {
        dialog_->setMaximum(pages);
        dialog_->setLabelText(pdf_progress_text(page, pages));
        dialog_->setValue(page);
    }
    // Repaints and timers run between pages; the user's input only once the dialog is there to
    // take it (the window itself is blocked by the dialog then).
    QCoreApplication::processEvents(dialog_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    cancelled_ = dialog_ && dialog_->wasCanceled();
    return !cancelled_;
}
