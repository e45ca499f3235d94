#include "tools/shared/moduletransact.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include "common/folders.h"
#include "platform/files/savefile.h"
#include "platform/wait.h"
#include "tools/shared/moduleframe.h"

namespace qvn {

ModuleTransactor::ModuleTransactor(SendRoutine send) : ModuleTransactor(std::move(send), Options())
{
}

ModuleTransactor::ModuleTransactor(SendRoutine send, Options options)
    : send_(std::move(send)), options_(options)
{
}

void ModuleTransactor::AppendModuleReply(const QByteArray& bytes)
{
    ModuleReplyBuffer.append(bytes);
    pokeWaits();
}

QByteArray ModuleTransactor::ModuleTransact(const QByteArray& payload)
{
    // The length byte counts at most 255 bytes: a longer payload would go out
    // with a wrapped length and the module would take its tail for a frame.
    if (payload.size() > module::MaxPayload)
        return module::noReply();

    const quint64 cancels = cancels_;
    const auto cancelled = [this, cancels] { return cancels_ != cancels; };

    // A running transaction gets a second to finish; then this one runs anyway.
    waitFor(options_.busyWaitMs, [&] { return !Busy || cancelled(); });
    if (cancelled())
        return module::noReply();
    Busy = true;
    const auto done = qScopeGuard([this] {
        Busy = false;
        pokeWaits();  // a transaction waiting for this one may go on
    });

    const QByteArray frame = module::makeFrame(payload);
    QByteArray result;
    for (int attempt = 0; attempt < options_.attempts; ++attempt) {
        ModuleReplyBuffer.clear();
        if (!send_ || !send_(frame))
            return module::noReply();
        result.clear();
        const bool answered = waitFor(options_.attemptMs, [&] {
            return module::replyComplete(ModuleReplyBuffer) || cancelled();
        });
        if (cancelled())
            return module::noReply();
        if (answered || module::replyComplete(ModuleReplyBuffer)) {
            result = ModuleReplyBuffer;
        } else {
            result = module::noReply();
            DebugPrint(QStringLiteral("No Response"));
        }
        if (module::replyMatches(result, payload))
            return result;
    }
    if (options_.traceTimeout)
        DebugPrint(QStringLiteral("Timeout"));
    return module::noReply();
}

void ModuleTransactor::CancelRunning()
{
    ++cancels_;
    pokeWaits();
}

bool ModuleTransactor::WriteByRead(quint8 readCode, int pos, quint8 value)
{
    const QByteArray reply = ModuleTransact(QByteArray(1, char(readCode)));
    const std::optional<QByteArray> write = module::writeBackPayload(reply, pos, value);
    if (!write)
        return false;
    ModuleTransact(*write);  // the write's reply is not examined
    return true;
}

bool ModuleTransactor::WriteMode(quint8 mode)
{
    return WriteByRead(module::Mode, module::ModeBytePos, quint8(mode & 0x0F));
}

bool ModuleTransactor::WriteLevel(quint8 levelCode, quint8 level)
{
    return WriteByRead(levelCode, module::LevelBytePos, level);
}

QString ModuleTransactor::SendFirmwareFile(const QString& fileName,
                                           const std::function<void(int)>& progress,
                                           const std::function<void(bool)>& showProgress)
{
    if (sendingFirmware_)
        return {};
    sendingFirmware_ = true;
    const auto running = qScopeGuard([this] { sendingFirmware_ = false; });
    if (progress)
        progress(0);
    if (showProgress)
        showProgress(true);
    const auto hide = qScopeGuard([&] {
        if (showProgress)
            showProgress(false);
    });

    // A firmware file only: a FIFO or device picked by mistake never hangs.
    QByteArray image;
    QString readError;
    if (!QFileInfo::exists(fileName))
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    if (!readSettingsFile(fileName, image, &readError))
        return readError;

    const char start[] = {char(module::Firmware), char(module::FirmwareBlock)};
    const QByteArray blockStart(start, 2);
    QByteArray block = blockStart;
    const qint64 size = image.size();
    const qint64 blocks = (size + module::FirmwareBlockBytes - 1) / module::FirmwareBlockBytes;
    qint64 sent = 0;
    // A block the module does not take after the transaction's attempts ends
    // the upload: what follows, and above all the end command, would tell it
    // that a broken image is whole.
    auto sendBlock = [&] {
        ++sent;
        if (module::isReply(ModuleTransact(block)))
            return true;
        DebugPrint(QStringLiteral("Firmware block %1 not accepted").arg(sent));
        return false;
    };
    const QString refused =
        QStringLiteral("The module did not accept block %1 of %2 of the firmware image; "
                       "the update was stopped.");
    int shown = 0;
    for (qint64 pos = 0; pos < size; ++pos) {
        block.append(image.at(pos));
        if (block.size() == module::FirmwareBlockBytes + 2) {
            if (!sendBlock())
                return refused.arg(sent).arg(blocks);
            block = blockStart;
        }
        // round(position x 100 / size), a half to the even neighbour; the
        // position counts the byte just read.
        const qint64 num = (pos + 1) * 100;
        qint64 q = num / size;
        const qint64 r = num % size;
        if (2 * r > size || (2 * r == size && (q & 1)))
            ++q;
        const int percent = int(q);
        if (progress && percent != shown) {
            shown = percent;
            progress(percent);
        }
    }
    if (block.size() > 2 && !sendBlock())
        return refused.arg(sent).arg(blocks);
    const char end[] = {char(module::Firmware), char(module::FirmwareEnd)};
    if (!module::isReply(ModuleTransact(QByteArray(end, 2))))
        return QStringLiteral("The module did not accept the end of the firmware image.");
    return {};
}

}  // namespace qvn
