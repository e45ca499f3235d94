#pragma once
// A virtual serial port kit for tests: it keeps its ports in memory, records
// every call, lets the test script failures, and plays the program on a
// port (open requests, data, line settings) by raising events.
//
//   FakePortKit kit;
//   kit.createErrors["COM6"] = {kiterr::PortExists};
//   ... code under test creates and attaches COM6 ...
//   kit.programWrites("COM6", "FA;");        // Data event, bytes queued
//   EXPECT_EQ(kit.raise("COM6", kitev::OpenRequest, 4242), 1);

#include <QMap>
#include <QStringList>
#include <QList>

#include "platform/vport/virtualportkit.h"

namespace qvn {

class HostStore;

class FakePortKit final : public VirtualPortKit {
public:
    // With a host, created ports are entered in its COM name map (node
    // "fakekit/COMn") and removed from it when removed.
    explicit FakePortKit(HostStore* host = nullptr) : host_(host) {}
    void setHost(HostStore* host) { host_ = host; }

    bool loadResult = true;
    bool initResult = true;
    // Per port name (upper case): the error numbers that the next calls fail
    // with, used up in order (0 = that call succeeds).
    QMap<QString, QList<quint32>> createErrors;
    QMap<QString, QList<quint32>> attachErrors;
    QMap<QString, QList<quint32>> removeErrors;
    // A failed removal keeps the name in the host's map unless this is set.
    bool removeFailureDropsName = false;

    // Every call, in order: "load", "init", "info", "close",
    // "create COM6 QVN Radio Control", "attach COM6 12", "detach COM6",
    // "remove COM6", "read COM6 3", "write COM6 <hex>".
    QStringList calls;

    struct Port {
        QString friendly;
        quint32 handle = 0;
        int portNumber = 0;
        EventRoutine routine;
        QByteArray inQueue;   // written by the program, not yet read
        QByteArray toProgram; // written by the splitter
        int opens = 0;        // programs holding the port (set by the test)
    };
    QMap<QString, Port> ports;  // by upper-case name
    bool exists(const QString& name) const { return ports.contains(name.toUpper()); }
    bool attached(const QString& name) const;
    QByteArray toProgram(const QString& name) const;

    // The program side: raises the event on the port's routine; 0 when
    // the port has none.
    int raise(const QString& name, int event, quint32 value);
    // Queues bytes and raises Data.
    void programWrites(const QString& name, const QByteArray& data);

    QString libraryPath() const override { return QStringLiteral("fakekit"); }
    bool load() override;
    bool apiInit() override;
    QString info() const override;
    void apiClose() override;
    bool createPort(const QString& name, const QString& friendlyName) override;
    quint32 attach(const QString& name, EventRoutine routine, int portNumber) override;
    qint32 inQueueBytes(quint32 handle) override;
    QByteArray read(quint32 handle, qint32 count) override;
    bool write(quint32 handle, const QByteArray& data) override;
    void detach(quint32 handle) override;
    int openCount(const QString& name) override;
    bool removePort(const QString& name) override;
    quint32 lastError() const override { return lastError_; }
    QString errorMessage(quint32 code) const override;

    // Texts errorMessage gives, by number; unknown numbers give kitErrorText.
    QMap<quint32, QString> messages;

private:
    quint32 takeError(QMap<QString, QList<quint32>>& table, const QString& name);
    Port* byHandle(quint32 handle);
    HostStore* host_;
    quint32 lastError_ = 0;
    quint32 nextHandle_ = 100;
};

}  // namespace qvn
