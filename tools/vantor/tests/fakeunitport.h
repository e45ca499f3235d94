#pragma once
// A unit port for tests: records what is sent and the lines set, and answers
// each command through a script, delivered as the event loop runs.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>

#include "tools/vantor/unitport.h"

namespace qvn::vantor::testing {

class FakeUnitPort final : public UnitPort {
public:
    bool present = true;
    bool open_ = false;
    int opens = 0;
    QList<QByteArray> sent;  // whole writes
    std::map<int, bool> lines;
    std::map<int, int> inputs;  // line kind -> level for getLine
    // The answer to a command (without its CR); empty: no answer.
    std::function<QByteArray(const QByteArray&)> answer;
    Receiver receiver;

    bool openUnitPort(Receiver onReceive) override
    {
        receiver = std::move(onReceive);
        if (!present)
            return false;
        ++opens;
        open_ = true;
        return true;
    }
    bool isOpen() const override { return open_; }
    void close() override { open_ = false; }
    bool send(const QByteArray& bytes) override
    {
        if (!open_)
            return false;
        sent.append(bytes);
        if (answer) {
            const QByteArray reply = answer(bytes.chopped(1));
            if (!reply.isEmpty())
                QTimer::singleShot(0, [this, reply] {
                    if (open_ && receiver)
                        receiver(reply);
                });
        }
        return true;
    }
    // Told of every line set, as it is set.
    std::function<void(int kind, bool on)> onSetLine;
    void setLine(int kind, bool on) override
    {
        lines[kind] = on;
        if (onSetLine)
            onSetLine(kind, on);
    }
    int getLine(int kind, int def) override
    {
        if (kind == 1 || kind == 2)
            return lines[kind] ? 1 : 0;
        if (kind >= 3 && kind <= 6)
            return inputs[kind];
        return def;
    }
    // Bytes from the unit now.
    void feed(const QByteArray& bytes)
    {
        if (receiver)
            receiver(bytes);
    }
    QList<QByteArray> sentLines() const
    {
        QList<QByteArray> out;
        for (const QByteArray& s : sent)
            out.append(s.chopped(1));
        return out;
    }
};

}  // namespace qvn::vantor::testing
