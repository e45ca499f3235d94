#pragma once
// A sysfs of a test's own (umockdev), for test executables made with
// qvn_umockdev_gtest and run under umockdev-run. Device trees are read from
// testing/umockdev/.

#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "testing/tempenv.h"

namespace qvn::testing {

// Whether the process runs under umockdev-run.
inline bool underUmockdev()
{
    return QByteArray(qgetenv("LD_PRELOAD")).contains("umockdev");
}

// Devices are announced as they are added (an "add" uevent each), to the
// udev monitors made while this bed was the newest one.
class Testbed {
public:
    Testbed() : tb_(umockdev_testbed_new()) {}
    ~Testbed() { g_object_unref(tb_); }
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    bool load(const QString& fixture)
    {
        const QByteArray path = QFile::encodeName(sourceDir() + "/testing/umockdev/" + fixture);
        GError* error = nullptr;
        const bool ok = umockdev_testbed_add_from_file(tb_, path.constData(), &error);
        if (error) {
            ADD_FAILURE() << fixture.toStdString() << ": " << error->message;
            g_error_free(error);
        }
        return ok;
    }
    bool loadText(const QByteArray& text)
    {
        GError* error = nullptr;
        const bool ok = umockdev_testbed_add_from_string(tb_, text.constData(), &error);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        return ok;
    }
    // A uevent of a device that is still there ("add", "remove", "change").
    void uevent(const QByteArray& sysPath, const char* action)
    {
        umockdev_testbed_uevent(tb_, sysPath.constData(), action);
    }
    // The device's sysfs entry (with its children) and node go, with no event.
    void remove(const QByteArray& sysPath) { umockdev_testbed_remove_device(tb_, sysPath.constData()); }
    // The far end of a tty's node ("/dev/ttyUSB0"), which umockdev makes a
    // pseudo-terminal: what a program writes to the node is read here. -1
    // when the node is no tty of this bed.
    int ttyFarEnd(const QByteArray& devNode) { return umockdev_testbed_get_dev_fd(tb_, devNode.constData()); }

private:
    UMockdevTestbed* tb_;
};

}  // namespace qvn::testing
