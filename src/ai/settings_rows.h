#pragma once

class QCheckBox;
class QDialog;
class QFormLayout;
class QSpinBox;

// The rows both providers' settings dialogs end with: the history switch and count, then OK and
// Cancel. Their object names are what the tests find them by.
struct HistoryRows
{
    QCheckBox *use_history = nullptr;
    QSpinBox *history_count = nullptr;
};
HistoryRows add_history_rows(QFormLayout *form, bool use_history, int history_count);
void add_ok_cancel_row(QDialog *dialog, QFormLayout *form);
