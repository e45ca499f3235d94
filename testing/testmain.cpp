// The main of every test executable: a QApplication (offscreen unless the
// environment says otherwise), then GoogleTest.
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// A test that asks the application to quit (closing a main window ends the
// program) leaves Qt's "quit now" state set, and every later event loop of the
// process, waits included, would return at once. Running the application's
// own loop for a moment after each test clears it.
class ClearQuitRequest : public ::testing::EmptyTestEventListener {
public:
    ClearQuitRequest()
    {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] { requested_ = true; });
    }

private:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (!requested_)
            return;
        requested_ = false;
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        requested_ = false;
    }
    bool requested_ = false;
};
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearQuitRequest);
    return RUN_ALL_TESTS();
}
