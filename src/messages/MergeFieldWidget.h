#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The merge fields where a message is written: the drop-down "差込項目" writes a field's token
// ({会社名}, …) at the caret of the body or the subject (whichever had the focus last), "宛名行を追加"
// puts a line of fields above the body, and the note under them says what becomes of the first line.
class MergeFieldWidget : public QWidget
{
    Q_OBJECT
public:
    // subject may be null: then every field goes into the body.
    MergeFieldWidget(QPlainTextEdit *body, QLineEdit *subject, QWidget *parent = nullptr);

    // What the note says; by default what the bulk runs do with the body's first line.
    void setNoteSource(std::function<QString()> source);
    void refreshNote();
    QString noteText() const;

    // The line "宛名行を追加" adds: company, person and honorific.
    static QString addressLine();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void insertField(int index);
    void addAddressLine();

    QPlainTextEdit *m_body;
    QPointer<QLineEdit> m_subject;
    QWidget *m_lastTarget;
    std::function<QString()> m_noteSource;
    QComboBox *m_fields = nullptr;
    QPushButton *m_addressLineButton = nullptr;
    QLabel *m_note = nullptr;
};
