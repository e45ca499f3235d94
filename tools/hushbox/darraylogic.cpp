/*
 * Runs the array dump as numbered steps and writes the copied words straight into a QSaveFile. The
 * file is opened on the first copy and committed after the last, so the target file is replaced
 * only by a complete run. Step 1 writes the reset value to the trigger address, step 2 polls that
 * address until the module changes it, and steps 3 to 35 each read 8 bytes. Start and Abandon
 * raise run_ and discard the open file, and a step whose transaction returns after that stops
 * without an error.
 */
#include "tools/hushbox/darraylogic.h"

#include <QScopeGuard>
#include <optional>

#include "common/zrfiles.h"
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
    // A file not committed is discarded: the old file stays as it was.
    file_.reset();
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
        QByteArray arm = m::memoryReadPayload(1, TriggerAddress);
        // The write payload is the one-byte read payload with its command byte changed to
        // WriteMemory and the reset value appended.
        arm[0] = char(m::WriteMemory);
        arm.append(char(ResetValue));
        if (!transact(arm))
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
        // A failed poll, or one that still reads the reset value, keeps Step at 2, so the next
        // tick polls again.
        if (m::isReply(reply) && b && *b != ResetValue)
            Step = 3;
        return Next::Continue;
    }
    if (Step < DumpFirstCopyStep || Step > DumpLastStep)
        return Next::Stop;

    // Example: step 3 reads at ArrayAddress and step 35 at ArrayAddress + 256, so 33 reads of 8
    // bytes give 264 bytes; the sum wraps at 16 bits.
    const quint16 address =
        quint16(ArrayAddress + (Step - DumpFirstCopyStep) * DumpBytesPerRead);
    const auto copied = transact(m::memoryReadPayload(DumpBytesPerRead, address));
    if (!copied)
        return Next::Stop;
    const QByteArray& reply = *copied;
    const QByteArray data = m::isReply(reply) ? m::replyData(reply) : QByteArray();
    // The file is opened only after the first copy's transaction succeeds, and a failed open ends
    // the run with the file's own error text.
    if (Step == DumpFirstCopyStep) {
        file_ = std::make_unique<QSaveFile>(FileName);
        if (!file_->open(QIODevice::WriteOnly)) {
            error_ = file_->errorString();
            file_.reset();
            return Next::Stop;
        }
    }
    // With no open file, for example after Abandon between ticks without a new Start, the run
    // stops with no error.
    if (!file_)
        return Next::Stop;
    // On the first copy step this retry opens a new save file on the next tick, which discards the
    // empty one.
    if (data.size() < DumpBytesPerRead)
        return Next::Continue;  // a failed read is tried again on the next tick
    QByteArray lines;
    for (int i = 0; i < DumpBytesPerRead; i += 2) {
        // Example: the bytes 34 12 give the word 0x1234, written as "4660\r\n".
        const quint16 word = quint16(quint8(data.at(i)) | (quint8(data.at(i + 1)) << 8));
        lines += QByteArray::number(word) + "\r\n";
    }
    file_->write(lines);
    if (Step == DumpLastStep) {
        // The target is replaced only by commit(); if it fails, the old file stays and the save
        // file's error is reported.
        const bool ok = file_->commit();
        if (!ok)
            error_ = file_->errorString();
        file_.reset();
        ++Step;
        return ok ? Next::Finished : Next::Stop;
    }
    ++Step;
    return Next::Continue;
}

}  // namespace qvn::hushbox
