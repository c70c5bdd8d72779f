#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QWidget;

// Keeps the window alive during a long PDF export: between pages the event loop runs, and once
// the export has taken longer than a moment a window-modal dialog shows "page n of m" with a
// button that stops it. Until the dialog is up, the user's input waits, so nothing can be typed
// into a document that is being exported.
class PdfExportProgress
{
public:
    explicit PdfExportProgress(QWidget *parent);
    ~PdfExportProgress();
    PdfExportProgress(const PdfExportProgress &) = delete;
    PdfExportProgress &operator=(const PdfExportProgress &) = delete;

    // Reports that page (from 1) of pages is done; false once the user has cancelled.
    bool page_done(int page, int pages);
    // Starts over (a restarted export counts its pages anew); the dialog stays if it is up.
    void restart();
    bool cancelled() const { return cancelled_; }
    // The dialog, once shown; null before.
    QProgressDialog *dialog() const { return dialog_; }

    // How long an export runs before the dialog appears.
    static int show_after_ms;

private:
    QWidget *parent_;
    QPointer<QProgressDialog> dialog_;
    QElapsedTimer clock_;
    bool cancelled_ = false;
};

// The dialog's text for a page.
QString pdf_progress_text(int page, int pages);
