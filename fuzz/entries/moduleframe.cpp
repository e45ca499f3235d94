// Replies of the CalmVoice DSP module: the reply buffer as a transaction
// returns it, read by every routine that takes a reply apart.

#include <array>

#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"
#include "tools/shared/moduleframe.h"

namespace qvn::fuzz {

int fuzzOneModuleFrame(const uint8_t* data, size_t size)
{
    constexpr const char* E = "moduleframe";
    using namespace qvn::module;
    const QByteArray reply = inputBytes(data, size);

    replyComplete(reply);
    const QByteArray payloadData = replyData(reply);
    QVN_FUZZ_EXPECT(E, payloadData.size() <= std::max<qsizetype>(0, reply.size() - 3));
    for (int pos = 0; pos <= int(reply.size()) + 1; ++pos) {
        const auto b = replyByte(reply, pos);
        QVN_FUZZ_EXPECT(E, !b || (pos >= 1 && pos <= reply.size()));
    }
    versionText(reply);
    nameText(reply);
    littleEndianValue(payloadData);

    // The requests whose answers the programs read.
    static const std::array<QByteArray, 6> requests = {
        QByteArray(1, char(Version)),     QByteArray(1, char(Status)),
        QByteArray(1, char(VolumeLevel)), QByteArray(1, char(Mode)),
        memoryReadPayload(2, 0x1234),     QByteArray("\xC2\x01", 2),
    };
    for (const QByteArray& request : requests) {
        if (!replyMatches(reply, request))
            continue;
        for (int pos : {ModeBytePos, LevelBytePos}) {
            const auto write = writeBackPayload(reply, pos, 0x5A);
            if (!write)
                continue;
            QVN_FUZZ_EXPECT(E, !write->isEmpty() && (quint8(write->at(0)) & WriteBit));
        }
        // A memory read answered: its value written back, as the memory cell does.
        if (quint8(request.at(0)) == ReadMemory)
            if (const auto value = memoryValue(reply, quint8(request.at(1))))
                QVN_FUZZ_EXPECT(E, memoryWritePayload(quint8(request.at(1)), 0x1234, *value).size() ==
                                       4 + quint8(request.at(1)));
    }
    return 0;
}

}  // namespace qvn::fuzz
