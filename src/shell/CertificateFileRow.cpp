/*
 * Joins a certificate path field and its browse button in one row. The picker opens at the field's
 * current text, and only a non-empty pick fills the field and then runs chosen().
 */
#include "CertificateFileRow.h"

#include "Dialogs.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>

using namespace Qt::StringLiterals;

QHBoxLayout *certificateFileRow(QLineEdit *field, QAbstractButton *browse, Dialogs &dialogs,
                                std::function<void()> chosen)
{
    field->setPlaceholderText(u"空欄: システムが信頼する認証局"_s);
    QObject::connect(browse, &QAbstractButton::clicked, field, [field, &dialogs, chosen = std::move(chosen)] {
        const QString file = dialogs.chooseOpenFile(u"証明書ファイル"_s, field->text(),
                                                    u"証明書 (*.pem *.crt *.cer);;すべてのファイル (*)"_s);
        // An empty path means the picker was cancelled, so the field keeps its text and chosen()
        // does not run.
        if (file.isEmpty())
            return;
        field->setText(file);
        chosen();
    });
    auto *row = new QHBoxLayout;
    row->addWidget(field);
    row->addWidget(browse);
    return row;
}
