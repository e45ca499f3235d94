#pragma once
// Writes a host's HKLM registry file with the given devices, the way a
// fixture host is written by hand.

#include <QList>
#include <QString>
#include <QtGlobal>

namespace qvn::testing {

struct FixtureDevice {
    QString id;             // instance id
    QString friendly;       // empty: no FriendlyName
    QString desc;           // empty: no DeviceDesc
    QString port;           // empty: no PortName
    int type = -1;          // DeviceType; -1: none
    QString driverVersion;  // empty: no driver key
    QString driverDate;
    quint32 problem = 0;    // 0xFFFFFFFF: the status call fails
    bool present = true;
};

// Replaces <root>/registry/HKLM.reg; extra is appended as is (more keys).
void writeHostDevices(const QString& root, const QList<FixtureDevice>& devices,
                      const QString& extra = {});

}  // namespace qvn::testing
