#pragma once

#include "AppContext.h"

#include <QStringList>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

// The attachments of the send page: three boxes "添付1" to "添付３", each filled from a file picker,
// or with "指定場所" from the work folder's drop-down; a double click empties a box.
class SendAttachmentsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SendAttachmentsWidget(const AppContext &context, QWidget *parent = nullptr);

    // The paths in the boxes that are filled, in box order.
    QStringList attachments() const;
    void clear();
    // Follows "指定場所": unticked, the drop-down lists the work folder again.
    void showWorkFolderChoice();
    // The work folder with a trailing separator, as the drop-down's names are joined to it.
    const QString &workFolderPrefix() const { return m_workFolderPrefix; }

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void chooseAttachment(int box);

    AppContext m_context;
    QString m_workFolderPrefix;
    std::array<QLineEdit *, 3> m_attachmentEdits{}; // TEN1..TEN3
    QCheckBox *m_fromWorkFolderCheck = nullptr;     // CBox1
    QComboBox *m_workFolderFileBox = nullptr;       // ComboBox7
};
