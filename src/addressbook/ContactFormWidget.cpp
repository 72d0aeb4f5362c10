/*
 * Builds the contact form's fields and their captioned grid, moves a ContactForm into and out of
 * them, and holds a few values the fields alone do not keep: the group's number, the day 配信停止 was
 * ticked and the 不達 mark. The constructor calls buildFields before layOut, because layOut places
 * the widgets that buildFields creates. It then wires the reactions: ticking 配信停止 stamps a day,
 * typing in フリガナ is turned into half-width katakana, a reading composed in 会社名Ⅰ is appended to
 * フリガナ, and a line chosen in the address list can replace the postal code. setAddressChoices must
 * be given lines and codes in the same order, because addressPicked looks up the code by the
 * chosen row.
 */
#include "ContactFormWidget.h"

#include "EnterKeyFilter.h"
#include "KanaCaptureEdit.h"
#include "KanaReading.h"
#include "PostalLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Fields typed in Latin letters and digits only.
void closeInputMethod(QWidget *widget)
{
    // With input-method support off, the widget takes keys directly and no input method composes
    // on it; the hints ask virtual keyboards for Latin letters without suggestions.
    widget->setAttribute(Qt::WA_InputMethodEnabled, false);
    widget->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
}

// True only for a key press of Up, Down, Page Up or Page Down without Alt, the keys that move the
// current line of a combo box. Alt+Down, which opens the list, gives false, as does every other
// event.
bool isListKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The KeyPress check above guarantees that this is a QKeyEvent.
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->modifiers() & Qt::AltModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// Qt also sends `activated` when editing ends (Enter, leaving the box) with a text equal to an
// item. Only a line chosen in the list (the open list, or the arrow keys on the box) is passed on.
class ListChoice : public QObject
{
public:
    // The object is parented to the box, so it lives exactly as long as the box. m_list is the
    // frame holding the popup view, and its Hide event arrives when the list closes.
    ListChoice(QComboBox *box, std::function<void(int)> chosen)
        : QObject(box), m_box(box), m_list(box->view()->parentWidget()), m_chosen(std::move(chosen))
    {
        // The open list closes just before it reports the line chosen in it.
        m_list->installEventFilter(this);
        box->installEventFilter(this);
        // An activation is passed on only while armed, and the flag drops before the call, so one
        // arming lets exactly one call through.
        connect(box, &QComboBox::activated, this, [this](int index) {
            if (!m_armed)
                return;
            m_armed = false;
            m_chosen(index);
        });
    }

protected:
    // Events are only watched, never eaten, because false is always returned. Arrow keys are
    // tested before the general KeyPress case, so they arm while Enter, Tab and every other key
    // disarm. Example: open the list and click a line, then Hide arms and activated passes the
    // index on. Type a text equal to a line and press Enter, then the key press disarms and Qt's
    // activated is dropped.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_list && event->type() == QEvent::Hide)
            m_armed = true;
        else if (watched == m_box && isListKey(event))
            m_armed = true;
        else if (watched == m_box && (event->type() == QEvent::FocusOut || event->type() == QEvent::KeyPress))
            m_armed = false; // editing ends here: what Qt activates now was not chosen
        return false;
    }

private:
    QComboBox *m_box;
    QWidget *m_list;
    std::function<void(int)> m_chosen;
    // Set by a closing list or an arrow key; cleared by focus out, any other key or a passed-on
    // activation.
    bool m_armed = false;
};

} // namespace

ContactFormWidget::ContactFormWidget(const QList<QWidget *> &besideCode, QWidget *parent) : QWidget(parent)
{
    buildFields();
    layOut(besideCode);

    // Ticking 配信停止 sets its day to today; taking it off forgets the day.
    connect(m_optOutBox, &QCheckBox::toggled, this, [this](bool on) {
        // Ticking again while a day is held keeps that day. Unticking clears the day, so a fresh
        // tick after an untick gets today. setForm blocks this signal, so a loaded record keeps
        // its own day.
        m_optOutDate = on ? (m_optOutDate.isValid() ? m_optOutDate : QDate::currentDate()) : QDate();
        showOptOutDate();
    });
    // Only lines picked in the popup or with the arrow keys reach addressPicked, never typed text
    // that happens to equal a line.
    whenLineChosen(m_addressBox, [this](int index) { addressPicked(index); });
    // textEdited fires for the user's typing and not for setText, so rewriting the text here does
    // not call this handler again. The unchanged case returns before the cursor is touched.
    connect(m_readingEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString converted = KanaReading::toHalfWidthKatakana(text);
        if (converted == text)
            return;
        // The cursor goes to the end of the converted text that was left of it. If the three
        // characters before the cursor convert to four, the cursor lands at 4 rather than 3.
        const int cursor = int(KanaReading::toHalfWidthKatakana(text.left(m_readingEdit->cursorPosition())).size());
        m_readingEdit->setText(converted);
        m_readingEdit->setCursorPosition(cursor);
    });
    // Each reading that the capture edit reports is added after what フリガナ already holds, never
    // replacing it.
    connect(m_company1Edit, &KanaCaptureEdit::readingComposed, this,
            [this](const QString &reading) { m_readingEdit->setText(m_readingEdit->text() + reading); });
}

void ContactFormWidget::prepareDropDown(QComboBox *box)
{
    // NoInsert stops Enter from adding the typed text as a new item, so the list holds only lines
    // that code puts there.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Typed text is a search or a number, never completed to a list entry.
    box->setCompleter(nullptr);
}

// The ListChoice is owned by the box as its QObject parent and is deleted with it; no pointer to
// it is kept.
void ContactFormWidget::whenLineChosen(QComboBox *box, std::function<void(int)> chosen)
{
    new ListChoice(box, std::move(chosen));
}

void ContactFormWidget::buildFields()
{
    auto makeEdit = [](const QString &name, const QString &label) {
        auto *edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        return edit;
    };
    m_codeEdit = makeEdit(u"SaEdit1"_s, u"コード"_s);
    // The code is only shown, never typed, since the field is read-only. The length limit, the
    // validator and the tooltip all describe six digits.
    m_codeEdit->setReadOnly(true);
    m_codeEdit->setMaxLength(6);
    m_codeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,6}"_s), m_codeEdit));
    m_codeEdit->setToolTip(u"６桁"_s);
    closeInputMethod(m_codeEdit);

    // 会社名Ⅰ is a KanaCaptureEdit rather than a plain line edit, because the constructor listens for
    // its readingComposed.
    m_company1Edit = new KanaCaptureEdit;
    m_company1Edit->setObjectName(u"Edit12"_s);
    m_company1Edit->setAccessibleName(u"会社名Ⅰ"_s);
    m_company2Edit = makeEdit(u"Edit21"_s, u"会社名Ⅱ"_s);
    m_readingEdit = makeEdit(u"Edit17"_s, u"フリガナ"_s);

    m_groupEditor = new QComboBox;
    m_groupEditor->setObjectName(u"Ed22"_s);
    m_groupEditor->setAccessibleName(u"グループ"_s);
    // prepareDropDown must come first: a combo box only has a lineEdit once it is editable, and
    // the call two lines down needs that lineEdit.
    prepareDropDown(m_groupEditor);
    closeInputMethod(m_groupEditor);
    closeInputMethod(m_groupEditor->lineEdit());
    m_groupUnitLabel = new QLabel;
    m_groupUnitLabel->setObjectName(u"Ed22Unit"_s);
    m_groupUnitLabel->setAccessibleName(u"グループ番号"_s);
    // Wide enough for three digits, so the row does not shift as the number changes.
    m_groupUnitLabel->setMinimumWidth(fontMetrics().horizontalAdvance(u"000"_s));

    m_postalCodeEdit = makeEdit(u"Edit16"_s, u"〒"_s);
    m_postalCodeEdit->setToolTip(u"〒〇〇〇〇〇〇〇７桁"_s);
    // Capped at twice the width of eight digits.
    m_postalCodeEdit->setMaximumWidth(fontMetrics().horizontalAdvance(u"00000000"_s) * 2);
    closeInputMethod(m_postalCodeEdit);
    m_addressBox = new QComboBox;
    m_addressBox->setObjectName(u"combo5"_s);
    m_addressBox->setAccessibleName(u"住　所"_s);
    prepareDropDown(m_addressBox);
    m_addressBox->setMaxVisibleItems(20);
    m_addressBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_addressBox->setMinimumContentsLength(20);
    // A town name can give some 70,000 lines: one model reset instead of an insert per line, and
    // rows of one height so the list never measures them all.
    m_addressLines = new QStringListModel(this);
    // The widget owns the model and the box only shows it; setAddressChoices replaces the model's
    // whole list in one reset.
    m_addressBox->setModel(m_addressLines);
    // The cast fails if the box's view is not a QListView, and then this setting is simply
    // skipped.
    if (auto *lines = qobject_cast<QListView *>(m_addressBox->view()))
        lines->setUniformItemSizes(true);
    m_addressSearchButton = new QToolButton;
    m_addressSearchButton->setObjectName(u"ShineSpeedButton6"_s);
    m_addressSearchButton->setText(u"〒検索"_s);
    m_addressSearchButton->setToolTip(u"住所から郵便番号を探します"_s);

    m_telEdit = makeEdit(u"SaEdit2"_s, u"電　話"_s);
    m_faxEdit = makeEdit(u"SaEdit3"_s, u"ＦＡＸ"_s);
    m_mobileEdit = makeEdit(u"SaEdit4"_s, u"携帯"_s);
    m_person1Edit = makeEdit(u"Edit18"_s, u"担当Ⅰ"_s);
    m_person2Edit = makeEdit(u"Edit19"_s, u"担当Ⅱ"_s);
    m_mailEdit = makeEdit(u"Edit22"_s, u"メール"_s);
    m_optOutBox = new QCheckBox(u"配信停止"_s);
    m_optOutBox->setObjectName(u"chkOptOut"_s);
    m_optOutBox->setToolTip(u"この連絡先にはメールを送りません。連絡先と送信履歴は残ります。"_s);
    m_optOutDateLabel = new QLabel;
    m_optOutDateLabel->setObjectName(u"lblOptOutDate"_s);
    m_consentEdit = makeEdit(u"edtConsentDate"_s, u"同意日"_s);
    m_consentEdit->setPlaceholderText(u"例 2026/04/01（任意）"_s);
    m_undeliverableLabel = new QLabel;
    m_undeliverableLabel->setObjectName(u"lblUndeliverable"_s);
    m_undeliverableLabel->setWordWrap(true);
    m_undeliverableLabel->setStyleSheet(u"color: #b00000"_s);
    // Hidden until showUndeliverable finds a 不達 mark.
    m_undeliverableLabel->hide();
    for (QLineEdit *edit : {m_telEdit, m_faxEdit, m_mobileEdit, m_mailEdit, m_consentEdit})
        closeInputMethod(edit);

    // EnterKeyFilter is attached to these line edits only; the drop-downs and the check box are
    // left out.
    for (QWidget *field :
         std::initializer_list<QWidget *>{m_person2Edit, m_person1Edit, m_postalCodeEdit, m_readingEdit, m_company2Edit,
                                          m_mailEdit, m_codeEdit, m_telEdit, m_faxEdit, m_mobileEdit, m_company1Edit})
        EnterKeyFilter::attach(field);
}

void ContactFormWidget::layOut(const QList<QWidget *> &besideCode)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    // Each call puts a caption in column 0, with the field as its buddy. Column 1 gets the field
    // itself, or a layout that already holds it. The row count then moves on by one.
    auto addRow = [&](const QString &label, QWidget *field, QLayout *extra = nullptr) {
        auto *caption = new QLabel(label);
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0);
        if (extra) {
            grid->addLayout(extra, row, 1);
        } else {
            grid->addWidget(field, row, 1);
        }
        ++row;
    };
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(m_codeEdit);
    // The caller's widgets follow the code on its row, and the stretch keeps them packed to the
    // left.
    for (QWidget *widget : besideCode)
        codeRow->addWidget(widget);
    codeRow->addStretch();
    addRow(u"コード"_s, m_codeEdit, codeRow);
    addRow(u"会社名Ⅰ"_s, m_company1Edit);
    addRow(u"会社名Ⅱ"_s, m_company2Edit);
    addRow(u"フリガナ"_s, m_readingEdit);
    auto *groupRow = new QHBoxLayout;
    groupRow->addWidget(m_groupEditor, 1);
    groupRow->addWidget(m_groupUnitLabel);
    addRow(u"グループ"_s, m_groupEditor, groupRow);
    auto *addressRow = new QHBoxLayout;
    auto *postalLabel = new QLabel(u"〒"_s);
    postalLabel->setBuddy(m_postalCodeEdit);
    addressRow->addWidget(postalLabel);
    addressRow->addWidget(m_postalCodeEdit);
    addressRow->addWidget(m_addressBox, 1);
    addressRow->addWidget(m_addressSearchButton);
    addRow(u"住　所"_s, m_addressBox, addressRow);
    addRow(u"電　話"_s, m_telEdit);
    addRow(u"ＦＡＸ"_s, m_faxEdit);
    addRow(u"携帯"_s, m_mobileEdit);
    addRow(u"担当Ⅰ"_s, m_person1Edit);
    addRow(u"担当Ⅱ"_s, m_person2Edit);
    addRow(u"メール"_s, m_mailEdit);
    // The 不達 line and the 配信停止 row have no caption of their own and sit in column 1, under the
    // fields.
    grid->addWidget(m_undeliverableLabel, row++, 1);
    auto *optOutRow = new QHBoxLayout;
    optOutRow->addWidget(m_optOutBox);
    optOutRow->addWidget(m_optOutDateLabel);
    optOutRow->addSpacing(12);
    auto *consentLabel = new QLabel(u"同意日"_s);
    consentLabel->setBuddy(m_consentEdit);
    optOutRow->addWidget(consentLabel);
    optOutRow->addWidget(m_consentEdit);
    optOutRow->addStretch();
    grid->addLayout(optOutRow, row++, 1);
}

// Left out of this order: the read-only code field, the search button and the caller's widgets.
QList<QWidget *> ContactFormWidget::entryOrder() const
{
    // Company, reading, group, address, telephones, persons, mail, then the marks.
    return {m_company1Edit, m_company2Edit, m_readingEdit, m_groupEditor, m_postalCodeEdit,
            m_addressBox,   m_telEdit,      m_faxEdit,     m_mobileEdit,  m_person1Edit,
            m_person2Edit,  m_mailEdit,     m_optOutBox,   m_consentEdit};
}

// Most values are read straight from the widgets. The group number and the 不達 mark come from the
// held values, because the form only shows them. A day of 配信停止 is returned only while the box is
// ticked.
ContactForm ContactFormWidget::form() const
{
    ContactForm form;
    form.code = m_codeEdit->text();
    form.com1 = m_company1Edit->text();
    form.com2 = m_company2Edit->text();
    form.yomi = m_readingEdit->text();
    form.groupName = m_groupEditor->currentText();
    form.groupUnit = m_groupUnit;
    form.ubi = m_postalCodeEdit->text();
    form.adr = m_addressBox->currentText();
    form.tel = m_telEdit->text();
    form.fax = m_faxEdit->text();
    form.ktel = m_mobileEdit->text();
    form.tan1 = m_person1Edit->text();
    form.tan2 = m_person2Edit->text();
    form.mail = m_mailEdit->text();
    form.optOut = m_optOutBox->isChecked();
    form.optOutDate = form.optOut ? m_optOutDate : QDate();
    form.consentDate = m_consentEdit->text();
    form.undeliverable = m_marks.undeliverable;
    form.undeliverableReply = m_marks.undeliverableReply;
    form.undeliverableDate = m_marks.undeliverableDate;
    return form;
}

void ContactFormWidget::showOptOutDate()
{
    // A throwaway ContactForm is built here only to reuse its optOutText for the check box's
    // accessible description. The label shows the day in brackets only when the box is ticked and
    // the day is valid; otherwise it is emptied.
    ContactForm shown;
    shown.optOut = m_optOutBox->isChecked();
    shown.optOutDate = m_optOutDate;
    m_optOutDateLabel->setText(
        shown.optOut && m_optOutDate.isValid() ? u"（%1 から）"_s.arg(ContactForm::dayText(m_optOutDate)) : QString());
    m_optOutBox->setAccessibleDescription(shown.optOutText());
}

void ContactFormWidget::showUndeliverable()
{
    // The text is set either way, but the label is shown only when the contact has the 不達 mark.
    m_undeliverableLabel->setText(m_marks.undeliverableText());
    m_undeliverableLabel->setVisible(m_marks.undeliverable);
}

// Loads every field from form. The signal blocker stops the toggled handler from stamping today or
// clearing the day, so the stored day is set by hand right after.
void ContactFormWidget::setForm(const ContactForm &form)
{
    m_codeEdit->setText(form.code);
    m_company1Edit->setText(form.com1);
    m_company2Edit->setText(form.com2);
    m_readingEdit->setText(form.yomi);
    // Clearing the current index first leaves no list line selected, so the edit text stands
    // exactly as loaded; the address box below does the same.
    m_groupEditor->setCurrentIndex(-1);
    m_groupEditor->setEditText(form.groupName);
    setGroupUnit(form.groupUnit);
    m_postalCodeEdit->setText(form.ubi);
    m_addressBox->setCurrentIndex(-1);
    m_addressBox->setEditText(form.adr);
    m_telEdit->setText(form.tel);
    m_faxEdit->setText(form.fax);
    m_mobileEdit->setText(form.ktel);
    m_person1Edit->setText(form.tan1);
    m_person2Edit->setText(form.tan2);
    m_mailEdit->setText(form.mail);
    {
        const QSignalBlocker quiet(m_optOutBox);
        m_optOutBox->setChecked(form.optOut);
    }
    m_optOutDate = form.optOut ? form.optOutDate : QDate();
    showOptOutDate();
    m_consentEdit->setText(form.consentDate);
    showMarks(form);
}

void ContactFormWidget::showMarks(const ContactForm &stored)
{
    m_marks.undeliverable = stored.undeliverable;
    m_marks.undeliverableReply = stored.undeliverableReply;
    m_marks.undeliverableDate = stored.undeliverableDate;
    showUndeliverable();
}

// The code, company, reading, group, address and telephones stay as they are. Unticking fires the
// toggled handler, which clears the 配信停止 day. The marks are reset to a default ContactForm, and
// the 不達 line is emptied and hidden.
void ContactFormWidget::clearForCopy()
{
    m_mailEdit->clear();
    m_person1Edit->clear();
    m_person2Edit->clear();
    // The marks are the person's, not the company's.
    m_optOutBox->setChecked(false);
    m_consentEdit->clear();
    m_marks = ContactForm();
    m_undeliverableLabel->clear();
    m_undeliverableLabel->hide();
}

void ContactFormWidget::setGroupUnit(const QString &unit)
{
    m_groupUnit = unit;
    m_groupUnitLabel->setText(unit);
}

// The bounds check covers an index of -1 and a row with no code when zips is shorter than lines.
// The postal field is rewritten only when its key differs from the line's code.
void ContactFormWidget::addressPicked(int index)
{
    // A code typed as "452-0001" stays as typed when the line has that code.
    if (index >= 0 && index < m_addressZips.size() &&
        PostalLookup::zipKey(m_postalCodeEdit->text()) != m_addressZips.at(index))
        m_postalCodeEdit->setText(m_addressZips.at(index));
}

// lines and zips must match line for line. setStringList resets the model once, however many lines
// it is given.
void ContactFormWidget::setAddressChoices(const QStringList &lines, const QStringList &zips)
{
    m_addressLines->setStringList(lines);
    m_addressZips = zips;
}
