#pragma once
// The host store: a folder that stands for the Windows machine's own state
// (registry, device store, Windows folder, driver store). See docs/host-store.md.

#include <QString>
#include <memory>

#include "platform/hoststore/registrystore.h"

namespace qvn {

class DeviceStore;

class HostStore {
public:
    // $QVN_HOST_ROOT when set, otherwise $XDG_DATA_HOME/Quorvane/host.
    static QString defaultRoot();

    explicit HostStore(QString root);
    ~HostStore();

    QString root() const { return root_; }
    RegistryStore& registry() { return *registry_; }
    const RegistryStore& registry() const { return *registry_; }
    DeviceStore& devices() { return *devices_; }

    // <root>/windows/, standing for %windir% (ends in '/').
    QString windowsFolder() const;
    // A host marked read-only (file "READONLY" in the root) refuses every write
    // to the machine-wide state with access denied (code 5).
    bool machineReadOnly() const { return readOnly_; }
    // "Administrator rights": this process may write HKLM and the Windows folder.
    bool hasAdminRights() const;

    // Windows version settings: "WindowsVersion" (major.minor.build, default
    // "10.0.19045") and "Is64Bit" (default 1) under HKLM\SOFTWARE\QuorvaneHost.
    QString windowsVersion() const;
    bool is64Bit() const;
    // Whether the host names a version of its own (a fixture, a test);
    // otherwise windowsVersion() is the default.
    bool windowsVersionSet() const;

private:
    QString root_;
    bool readOnly_;
    std::unique_ptr<RegistryStore> registry_;
    std::unique_ptr<DeviceStore> devices_;
};

}  // namespace qvn
