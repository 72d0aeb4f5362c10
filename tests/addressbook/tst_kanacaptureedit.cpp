/*
 * Checks the Japanese reading support of the contacts form: the plain conversion of kana,
 * full-width letters and punctuation to half-width katakana, and how input-method events on one
 * field feed a reading into another. sendInputMethod packs a pre-edit and a commit string into a
 * single QInputMethodEvent, so each Piece of a data row is one step of a composition as an input
 * method would send it. init builds a fresh ContactsFixture for every test function and cleanup
 * drops it, so field text never carries over between rows.
 */
#include "ContactsFixture.h"
#include "KanaReading.h"

#include <QInputMethodEvent>
#include <QLineEdit>

using Piece = std::pair<QString, QString>; // pre-edit, commit

class TestKanaCaptureEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<ContactsFixture> f;

    QLineEdit *edit(const QString &name) { return f->child<QLineEdit>(name); }
    void sendInputMethod(QWidget *widget, const QString &preedit, const QString &commit)
    {
        // The attribute list is empty, so no cursor or formatting attributes come with the
        // pre-edit, and pre-edit and commit arrive together as one event.
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QApplication::sendEvent(widget, &event);
    }

private slots:
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }
    void init() { f = std::make_unique<ContactsFixture>(); }
    void cleanup() { f.reset(); }

    void halfWidthKatakana_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hiragana with voiced sounds") << u"やまだしょうじ"_s << u"ﾔﾏﾀﾞｼｮｳｼﾞ"_s;
        QTest::newRow("katakana semi-voiced and long") << u"パーク"_s << u"ﾊﾟｰｸ"_s;
        // ゔ has no single half-width character, so it becomes ｳ plus the half-width voiced mark,
        // two characters for one.
        QTest::newRow("vu from hiragana") << u"ゔぁ"_s << u"ｳﾞｧ"_s;
        QTest::newRow("small kana and sokuon") << u"きゃっと"_s << u"ｷｬｯﾄ"_s;
        QTest::newRow("wo and n") << u"をん"_s << u"ｦﾝ"_s;
        QTest::newRow("full-width letters digits blank") << u"ＡＢＣ　１２３"_s << u"ABC 123"_s;
        QTest::newRow("punctuation") << u"「あ」、。・"_s << u"｢ｱ｣､｡･"_s;
        // Text that is already half-width comes back identical, so converting twice changes
        // nothing.
        QTest::newRow("already half-width") << u"ｶﾌﾞｼｷｶﾞｲｼｬ ABC"_s << u"ｶﾌﾞｼｷｶﾞｲｼｬ ABC"_s;
        // ゐ has no half-width form, so it becomes full-width ヰ instead, while ヶ and the kanji pass
        // through unchanged.
        QTest::newRow("no half-width form") << u"ゐヶ山"_s << u"ヰヶ山"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void halfWidthKatakana()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(KanaReading::toHalfWidthKatakana(text), expected);
    }

    void readingOfComposedText_data()
    {
        QTest::addColumn<QList<Piece>>("events");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("reading");
        QTest::newRow("converted to kanji")
            << QList<Piece>{{u"や"_s, {}}, {u"やま"_s, {}}, {u"やまだ"_s, {}}, {u"山田"_s, {}}, {{}, u"山田"_s}}
            << u"山田"_s << u"ﾔﾏﾀﾞ"_s;
        QTest::newRow("kana committed as typed")
            << QList<Piece>{{u"かぶ"_s, {}}, {{}, u"かぶ"_s}} << u"かぶ"_s << u"ｶﾌﾞ"_s;
        // Each composition adds its own reading to the end, so the second word's kana follows the
        // first's.
        QTest::newRow("two compositions append") << QList<Piece>{{u"やまだ"_s, {}},   {u"山田"_s, {}}, {{}, u"山田"_s},
                                                                 {u"しょうじ"_s, {}}, {u"商事"_s, {}}, {{}, u"商事"_s}}
                                                 << u"山田商事"_s << u"ﾔﾏﾀﾞｼｮｳｼﾞ"_s;
        QTest::newRow("commit while the next word starts")
            << QList<Piece>{{u"やまだ"_s, {}},   {u"山田"_s, {}}, {u"し"_s, u"山田"_s},
                            {u"しょうじ"_s, {}}, {u"商事"_s, {}}, {{}, u"商事"_s}}
            << u"山田商事"_s << u"ﾔﾏﾀﾞｼｮｳｼﾞ"_s;
        // The commit of 山田 arrives while しょうじ is still in pre-edit: the reading for 山田 is the kana
        // that left the pre-edit, やまだ → ﾔﾏﾀﾞ, and しょうじ waits for 商事.
        QTest::newRow("first segment committed, rest still kana")
            << QList<Piece>{{u"やまだしょうじ"_s, {}}, {u"しょうじ"_s, u"山田"_s}, {u"商事"_s, {}}, {{}, u"商事"_s}}
            << u"山田商事"_s << u"ﾔﾏﾀﾞｼｮｳｼﾞ"_s;
        // An empty commit after a pre-edit cancels the composition, so neither field gets any
        // text.
        QTest::newRow("cancelled composition") << QList<Piece>{{u"てすと"_s, {}}, {{}, {}}} << QString() << QString();
        // A commit with no kana pre-edit before it fills the company field but adds nothing to the
        // reading.
        QTest::newRow("kanji without kana pre-edit") << QList<Piece>{{{}, u"山"_s}} << u"山"_s << QString();
        // The kana pre-edit is what the reading comes from, even though the committed word is
        // already katakana.
        QTest::newRow("katakana word") << QList<Piece>{{u"とれーど"_s, {}}, {u"トレード"_s, {}}, {{}, u"トレード"_s}}
                                       << u"トレード"_s << u"ﾄﾚｰﾄﾞ"_s;
    }
    void readingOfComposedText()
    {
        QFETCH(QList<Piece>, events);
        QFETCH(QString, company);
        QFETCH(QString, reading);
        f->page();
        edit(u"Edit17"_s)->setText(u"ｶ"_s); // the reading is appended to what is there
        for (const Piece &piece : events)
            sendInputMethod(edit(u"Edit12"_s), piece.first, piece.second);
        QCOMPARE(edit(u"Edit12"_s)->text(), company);
        QCOMPARE(edit(u"Edit17"_s)->text(), u"ｶ"_s + reading);
    }

    void readingFieldTurnsWhatIsTypedIntoHalfWidthKatakana()
    {
        f->page();
        QLineEdit *reading = edit(u"Edit17"_s);
        // A pre-edit alone leaves the reading field's text untouched; only the commit that follows
        // is converted.
        sendInputMethod(reading, u"やまだ"_s, {});
        QCOMPARE(reading->text(), QString());
        sendInputMethod(reading, {}, u"やまだ"_s);
        QCOMPARE(reading->text(), u"ﾔﾏﾀﾞ"_s);
        // Typing full-width letters outside a composition is converted too, not only committed
        // kana.
        typeText(reading, u"ＡＢ"_s);
        QCOMPARE(reading->text(), u"ﾔﾏﾀﾞAB"_s);
        reading->setCursorPosition(0);
        typeText(reading, u"ガ"_s);
        // At position 0, ガ becomes the two characters ｶﾞ, and the cursor ends after both, at 2
        // rather than 1.
        QCOMPARE(reading->text(), u"ｶﾞﾔﾏﾀﾞAB"_s);
        QCOMPARE(reading->cursorPosition(), 2);
    }

    void inputMethodPerField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("open");
        for (const QString &closed :
             {u"SaEdit1"_s, u"Edit16"_s, u"SaEdit2"_s, u"SaEdit3"_s, u"SaEdit4"_s, u"Edit22"_s, u"Ed22"_s})
            QTest::newRow(qPrintable(closed)) << closed << false;
        for (const QString &open : {u"Edit12"_s, u"Edit21"_s, u"Edit17"_s, u"Edit18"_s, u"Edit19"_s, u"combo5"_s})
            QTest::newRow(qPrintable(open)) << open << true;
    }
    void inputMethodPerField()
    {
        QFETCH(QString, name);
        QFETCH(bool, open);
        QWidget *field = f->child<QWidget>(name);
        // For an editable combo box the attribute and hints are checked on its line edit, where
        // the typing happens.
        if (auto *box = qobject_cast<QComboBox *>(field))
            field = box->lineEdit();
        // Closed fields must also carry ImhLatinOnly and open ones must not, so both checks run
        // for every row.
        QCOMPARE(field->testAttribute(Qt::WA_InputMethodEnabled), open);
        QCOMPARE(bool(field->inputMethodHints() & Qt::ImhLatinOnly), !open);
    }
};

QTEST_MAIN(TestKanaCaptureEdit)
#include "tst_kanacaptureedit.moc"
