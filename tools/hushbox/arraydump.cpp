#include "tools/hushbox/arraydump.h"

#include <QScopeGuard>
#include <optional>

#include "common/folders.h"
#include "platform/files/savefile.h"
#include "tools/hushbox/savefailure.h"
#include "tools/shared/moduleframe.h"
#include "tools/shared/moduletransact.h"

namespace qvn::hushbox {

namespace m = qvn::module;

ArrayDump::ArrayDump(ModuleTransactor& link) : link_(link) {}

ArrayDump::~ArrayDump() = default;

void ArrayDump::Start()
{
    Abandon();
    Step = 1;
}

void ArrayDump::Abandon()
{
    // The file is written only at the end: the old one stays as it was.
    lines_.clear();
    ++run_;
    if (ticking_ > 0)
        link_.CancelRunning();
}

ArrayDump::Next ArrayDump::Tick()
{
    DebugPrint(QStringLiteral(">>> ") + QString::number(Step));
    error_.clear();
    // The dialog stays usable while a step waits for the module: opening it
    // again or starting a new collection then drops this one.
    const int run = run_;
    ++ticking_;
    const auto ticked = qScopeGuard([this] { --ticking_; });
    auto transact = [&](const QByteArray& payload) -> std::optional<QByteArray> {
        QByteArray reply = link_.ModuleTransact(payload);
        if (run != run_) {
            error_.clear();  // the other collection's steps report their own
            return std::nullopt;
        }
        return reply;
    };
    if (Step == 1) {
        if (!transact(m::memoryWritePayload(1, TriggerAddress, ResetValue)))
            return Next::Stop;
        Step = 2;
        return Next::Continue;
    }
    if (Step == 2) {
        const auto polled = transact(m::memoryReadPayload(1, TriggerAddress));
        if (!polled)
            return Next::Stop;
        const QByteArray& reply = *polled;
        const auto b = m::replyByte(reply, 4);
        if (m::isReply(reply) && b && *b != ResetValue)
            Step = 3;
        return Next::Continue;
    }
    if (Step < DumpFirstCopyStep || Step > DumpLastStep)
        return Next::Stop;

    const quint16 address =
        quint16(ArrayAddress + (Step - DumpFirstCopyStep) * DumpBytesPerRead);
    const auto copied = transact(m::memoryReadPayload(DumpBytesPerRead, address));
    if (!copied)
        return Next::Stop;
    const QByteArray& reply = *copied;
    const QByteArray data = m::isReply(reply) ? m::replyData(reply) : QByteArray();
    if (data.size() < DumpBytesPerRead)
        return Next::Continue;  // a failed read is tried again on the next tick
    for (int i = 0; i < DumpBytesPerRead; i += 2) {
        const quint16 word = quint16(quint8(data.at(i)) | (quint8(data.at(i + 1)) << 8));
        lines_ += QByteArray::number(word) + "\r\n";
    }
    if (Step == DumpLastStep) {
        const SaveResult saved = saveFileAtomically(FileName, lines_);
        lines_.clear();
        if (!saved)
            error_ = saveFailureText(FileName, saved);
        ++Step;
        return saved ? Next::Finished : Next::Stop;
    }
    ++Step;
    return Next::Continue;
}

}  // namespace qvn::hushbox
