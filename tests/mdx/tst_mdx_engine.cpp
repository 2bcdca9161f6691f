#include <QtTest>
#include "support/TestHome.h"
class TestMdxEngine : public QObject { Q_OBJECT };
LUMI_TEST_CORE_MAIN(TestMdxEngine)
#include "tst_mdx_engine.moc"
