#pragma once
// Helpers shared by the tests of the module protocol, HUSHBOX and VANTOR's
// module panel: byte lists, a send routine whose module answers after the
// sender returns, and the request codes a simulated module received.

#include <QByteArray>
#include <QList>
#include <QTimer>
#include <functional>
#include <initializer_list>

#include "testing/modulesim/moduledevice.h"
#include "tools/shared/moduletransact.h"

namespace qvn::testing {

inline QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(v));
    return out;
}

// A send routine for transactor: dev answers each frame once the sender has
// returned, as a link would. onSend, when given and set, sees every frame.
inline ModuleTransactor::SendRoutine answerLater(
    sim::ModuleDevice& dev, ModuleTransactor& transactor,
    const std::function<void(const QByteArray&)>* onSend = nullptr)
{
    return [&dev, &transactor, onSend](const QByteArray& frame) {
        if (onSend && *onSend)
            (*onSend)(frame);
        const QByteArray reply = dev.receive(frame);
        if (!reply.isEmpty())
            QTimer::singleShot(0, [&transactor, reply] { transactor.AppendModuleReply(reply); });
        return true;
    };
}

// The request codes dev received since the last call.
inline QList<int> takeRequestCodes(sim::ModuleDevice& dev)
{
    QList<int> out;
    for (const QByteArray& f : dev.requests)
        out.append(quint8(f.at(2)));
    dev.requests.clear();
    return out;
}

}  // namespace qvn::testing
