/*
 * Builds a Qt test runner around a test object that declares no slots.
 */
#include <QTest>
class TSSLEmailTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TSSLEmailTest)
#include "tst_TSSLEmail.moc"
