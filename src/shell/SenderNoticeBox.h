#pragma once

#include <QGroupBox>

class Dialogs;
class QLineEdit;
class Settings;

// The block 「送信者表示」 of the settings page: the sender notice that advertising mail carries.
// Each field is written to the settings file when it is left; the block reads the file again
// whenever it is shown.
class SenderNoticeBox : public QGroupBox
{
    Q_OBJECT
public:
    SenderNoticeBox(Settings &settings, Dialogs &dialogs, QWidget *parent = nullptr);

    void load();

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *addressEdit() const { return m_address; }
    QLineEdit *contactEdit() const { return m_contact; }
    QLineEdit *sentenceEdit() const { return m_sentence; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *addField(const QString &objectName, const QString &label, const QString &item);

    Settings &m_settings;
    Dialogs &m_dialogs;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_contact = nullptr;
    QLineEdit *m_sentence = nullptr;
    bool m_loading = false;
};
