#pragma once

#include "ContactForm.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class KanaCaptureEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStringListModel;
class QToolButton;

// The fields of the contact form ("コード" to "同意日") with their captions, and what they show of a
// contact: the group's number beside its name, the day 配信停止 was ticked, the 不達 line, the reading
// captured from the company name and the address lines a postal lookup offers.
class ContactFormWidget : public QWidget
{
    Q_OBJECT
public:
    // besideCode: controls shown on the code's line (the moves between records).
    explicit ContactFormWidget(const QList<QWidget *> &besideCode, QWidget *parent = nullptr);

    ContactForm form() const;
    void setForm(const ContactForm &form);
    // After a save: the 不達 mark as stored (a new address has cleared it).
    void showMarks(const ContactForm &stored);
    // A copy starts without the person, the mail and the person's marks.
    void clearForCopy();

    QString groupUnit() const { return m_groupUnit; }
    void setGroupUnit(const QString &unit);

    // The address drop-down's lines and their postal codes, line for line.
    void setAddressChoices(const QStringList &lines, const QStringList &zips);
    const QStringList &addressZips() const { return m_addressZips; }

    // The fields in entry order, for the tab order of the page.
    QList<QWidget *> entryOrder() const;

    // The form's drop-downs and the frame's search box: editable, not inserting, not completing
    // (typed text is a search or a number).
    static void prepareDropDown(QComboBox *box);
    // Calls chosen for a line chosen in the box's list only, not for text typed equal to a line.
    static void whenLineChosen(QComboBox *box, std::function<void(int)> chosen);

    QLineEdit *codeEdit() const { return m_codeEdit; }
    KanaCaptureEdit *company1Edit() const { return m_company1Edit; }
    QComboBox *groupEditor() const { return m_groupEditor; }
    QLineEdit *postalCodeEdit() const { return m_postalCodeEdit; }
    QComboBox *addressBox() const { return m_addressBox; }
    QToolButton *addressSearchButton() const { return m_addressSearchButton; }
    QLineEdit *telEdit() const { return m_telEdit; }
    QLineEdit *mailEdit() const { return m_mailEdit; }
    QLineEdit *consentEdit() const { return m_consentEdit; }

private:
    void buildFields();
    void layOut(const QList<QWidget *> &besideCode);
    void showOptOutDate();
    void showUndeliverable();
    void addressPicked(int index);

    QString m_groupUnit;
    QDate m_optOutDate;
    ContactForm m_marks; // the 不達 mark of the contact shown (the form only shows it)
    QStringList m_addressZips;

    QLineEdit *m_codeEdit = nullptr;
    KanaCaptureEdit *m_company1Edit = nullptr;
    QLineEdit *m_company2Edit = nullptr;
    QLineEdit *m_readingEdit = nullptr;
    QComboBox *m_groupEditor = nullptr;
    QLabel *m_groupUnitLabel = nullptr;
    QLineEdit *m_postalCodeEdit = nullptr;
    QComboBox *m_addressBox = nullptr;
    QStringListModel *m_addressLines = nullptr;
    QToolButton *m_addressSearchButton = nullptr;
    QLineEdit *m_telEdit = nullptr;
    QLineEdit *m_faxEdit = nullptr;
    QLineEdit *m_mobileEdit = nullptr;
    QLineEdit *m_person1Edit = nullptr;
    QLineEdit *m_person2Edit = nullptr;
    QLineEdit *m_mailEdit = nullptr;
    QCheckBox *m_optOutBox = nullptr;       // 配信停止
    QLabel *m_optOutDateLabel = nullptr;    // the day it was set
    QLineEdit *m_consentEdit = nullptr;     // 同意日
    QLabel *m_undeliverableLabel = nullptr; // 不達, with the reply and the day
};
