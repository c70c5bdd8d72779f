/*
 * Asks for the fields of a post and hands them back as a PostFields. The constructor builds the
 * form and fills it with defaults; the caller may then put in remembered values and offer an
 * update before running the dialog, and reads the answers afterwards. The status field steers the
 * rest: it sets the explanation beside it, switches the schedule field on or off, and decides
 * whether OK checks the date.
 */
#include "blog/post_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Matched to post_statuses by position, so both lists must keep the same order.
const QStringList status_meanings{QStringLiteral("下書き"), QStringLiteral("公開"), QStringLiteral("非公開"),
                                  QStringLiteral("予約")};

// A new schedule starts at the next full hour of tomorrow: a time the writer will change anyway,
// but one that is valid as it stands.
QDateTime default_schedule()
{
    // The minutes are dropped: at 14:37 this gives 14:00 tomorrow, still well in the future.
    const QDateTime now = QDateTime::currentDateTime().addDays(1);
    return QDateTime(now.date(), QTime(now.time().hour(), 0));
}

} // namespace

// The two radio buttons take target_box_ as their parent, so it must be created first. The order
// of the members in the class decides that, not the order written here.
WordPressPostDialog::WordPressPostDialog(QWidget *parent)
    : QDialog(parent),
      title_edit_(new QLineEdit(this)),
      category_edit_(new QLineEdit(this)),
      status_combo_(new QComboBox(this)),
      status_meaning_(new QLabel(this)),
      schedule_edit_(new QDateTimeEdit(this)),
      tags_edit_(new QLineEdit(this)),
      slug_edit_(new QLineEdit(this)),
      excerpt_edit_(new QPlainTextEdit(this)),
      inline_check_(new QCheckBox(QStringLiteral("画像を本文に残す"), this)),
      target_box_(new QWidget(this)),
      update_radio_(new QRadioButton(QStringLiteral("既存の投稿を更新"), target_box_)),
      new_radio_(new QRadioButton(QStringLiteral("新規投稿"), target_box_)),
      problem_label_(new QLabel(this))
{
    setWindowTitle(QStringLiteral("WordPress投稿"));
    setModal(true);
    setMinimumWidth(400);
    title_edit_->setObjectName(QStringLiteral("title_edit"));
    category_edit_->setObjectName(QStringLiteral("category_edit"));
    status_combo_->setObjectName(QStringLiteral("status_combo"));
    schedule_edit_->setObjectName(QStringLiteral("schedule_edit"));
    tags_edit_->setObjectName(QStringLiteral("tags_edit"));
    slug_edit_->setObjectName(QStringLiteral("slug_edit"));
    excerpt_edit_->setObjectName(QStringLiteral("excerpt_edit"));
    inline_check_->setObjectName(QStringLiteral("inline_check"));
    update_radio_->setObjectName(QStringLiteral("update_radio"));
    new_radio_->setObjectName(QStringLiteral("new_radio"));
    problem_label_->setObjectName(QStringLiteral("problem_label"));

    status_combo_->addItems(post_statuses);
    for (int i = 0; i < status_meanings.size(); ++i)
        status_combo_->setItemData(i, status_meanings.at(i), Qt::ToolTipRole);
    schedule_edit_->setCalendarPopup(true);
    schedule_edit_->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm"));
    slug_edit_->setPlaceholderText(QStringLiteral("省略可（URLに使う英数字の名前）"));
    excerpt_edit_->setPlaceholderText(QStringLiteral("省略可"));
    // Tab moves on to the next field, as in the single-line fields, instead of typing a tab into
    // the excerpt.
    excerpt_edit_->setTabChangesFocus(true);
    // Room for three lines of text: with a line spacing of 17 pixels the height is 17 * 3 + 12 =
    // 63.
    excerpt_edit_->setFixedHeight(QFontMetrics(excerpt_edit_->font()).lineSpacing() * 3 + 12);
    problem_label_->setStyleSheet(QStringLiteral("color: #b00020;"));
    problem_label_->setWordWrap(true);
    problem_label_->hide();

    auto *status_row = new QHBoxLayout;
    status_row->addWidget(status_combo_, 1);
    status_row->addWidget(status_meaning_);
    auto *target_layout = new QHBoxLayout(target_box_);
    target_layout->setContentsMargins(0, 0, 0, 0);
    target_layout->addWidget(update_radio_);
    target_layout->addWidget(new_radio_);
    target_layout->addStretch();
    auto *target_group = new QButtonGroup(this);
    target_group->addButton(update_radio_);
    target_group->addButton(new_radio_);
    // Checked from the start, though its row is hidden; update_existing() therefore also asks
    // whether an update was offered.
    update_radio_->setChecked(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("タイトル"), title_edit_);
    form->addRow(QStringLiteral("カテゴリ（カンマ区切り）"), category_edit_);
    form->addRow(QStringLiteral("ステータス"), status_row);
    form->addRow(QStringLiteral("予約日時"), schedule_edit_);
    form->addRow(QStringLiteral("タグ（カンマ区切り）"), tags_edit_);
    form->addRow(QStringLiteral("スラッグ"), slug_edit_);
    form->addRow(QStringLiteral("抜粋"), excerpt_edit_);
    form->addRow(QString(), inline_check_);
    form->addRow(QStringLiteral("投稿先"), target_box_);
    // Has to come after the row was added. It hides the label together with the box until
    // offer_update() shows both.
    form->setRowVisible(target_box_, false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so this connection ends in the override below, with its check of the
    // date.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the items were added, so selecting the first one did not call
    // status_changed; the set_fields call at the end does that work.
    connect(status_combo_, &QComboBox::currentIndexChanged, this, &WordPressPostDialog::status_changed);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem_label_);
    layout->addWidget(buttons);

    set_fields(PostFields{});
}

void WordPressPostDialog::set_fields(const PostFields &fields)
{
    title_edit_->setText(fields.title);
    category_edit_->setText(fields.categories);
    // indexOf gives -1 for an empty or unknown status; the maximum turns that into 0, the first
    // entry.
    status_combo_->setCurrentIndex(std::max(0, int(post_statuses.indexOf(fields.status))));
    schedule_edit_->setDateTime(fields.scheduled.isValid() ? fields.scheduled : default_schedule());
    tags_edit_->setText(fields.tags);
    slug_edit_->setText(fields.slug);
    excerpt_edit_->setPlainText(fields.excerpt);
    // Called directly because the combo box sends no signal when the index stays the same, and the
    // schedule field and the explanation must still be set.
    status_changed();
}

PostFields WordPressPostDialog::fields() const
{
    PostFields fields;
    fields.title = title_edit_->text();
    fields.categories = category_edit_->text();
    fields.status = status();
    // For other statuses the date keeps its default value, so a time left in the disabled field is
    // not passed on.
    if (fields.status == QLatin1String(scheduled_status))
        fields.scheduled = schedule_edit_->dateTime();
    fields.tags = tags_edit_->text();
    fields.slug = slug_edit_->text();
    fields.excerpt = excerpt_edit_->toPlainText();
    return fields;
}

void WordPressPostDialog::set_inline_images(bool on)
{
    inline_check_->setChecked(on);
}

bool WordPressPostDialog::inline_images() const
{
    return inline_check_->isChecked();
}

// The id is only shown as a tooltip; the dialog does not keep it, and the caller uses its own copy
// for the edit.
void WordPressPostDialog::offer_update(const QString &post_id)
{
    update_offered_ = true;
    update_radio_->setToolTip(QStringLiteral("投稿ID: %1").arg(post_id));
    update_radio_->setChecked(true);
    // The form hangs below the dialog's main layout in the object tree, so findChild reaches it.
    if (auto *form = findChild<QFormLayout *>())
        form->setRowVisible(target_box_, true);
}

bool WordPressPostDialog::update_existing() const
{
    return update_offered_ && update_radio_->isChecked();
}

QString WordPressPostDialog::title_text() const
{
    return title_edit_->text();
}

QString WordPressPostDialog::category_text() const
{
    return category_edit_->text();
}

QString WordPressPostDialog::status() const
{
    return status_combo_->currentText();
}

void WordPressPostDialog::accept()
{
    if (status() == QLatin1String(scheduled_status)) {
        // Compared with the time at which OK is pressed, since a date that was fine when the
        // dialog opened may have passed by now.
        const QString problem = schedule_problem(schedule_edit_->dateTime(), QDateTime::currentDateTime());
        if (!problem.isEmpty()) {
            problem_label_->setText(problem);
            problem_label_->show();
            schedule_edit_->setFocus();
            // Returning without QDialog::accept() keeps the dialog open, with the problem shown
            // and the cursor in the date field.
            return;
        }
    }
    QDialog::accept();
}

void WordPressPostDialog::status_changed()
{
    const int index = status_combo_->currentIndex();
    // value() gives an empty text when nothing is selected and the index is -1.
    status_meaning_->setText(status_meanings.value(index));
    schedule_edit_->setEnabled(status() == QLatin1String(scheduled_status));
    // A message about the date belongs to the status chosen before, so it is taken away here.
    problem_label_->hide();
}
