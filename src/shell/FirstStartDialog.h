#pragma once

#include <QDialog>

class Dialogs;
class QLineEdit;
class Settings;

// The initial-settings dialog "初期設定", shown once at the first start.
class FirstStartDialog : public QDialog
{
    Q_OBJECT
public:
    FirstStartDialog(Settings &settings, Dialogs &dialogs, QWidget *parent = nullptr);

    // Fills the ten fields from the settings file.
    void loadFields();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    QLineEdit *field(const QString &item) const;
    // Writes all ten fields back, however the dialog is closed.
    void saveFields();

    Settings &m_settings;
    Dialogs &m_dialogs;
    QList<std::pair<QString, QLineEdit *>> m_fields;
    bool m_saved = false;
};
