// The Vantor unit's receive stream in chunks as the port delivers them: the
// demultiplexer into reply lines and module frames, then the reply parsers
// as VANTOR and Talkgate dispatch the lines.

#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"
#include "tools/vantor/unitprotocol.h"

namespace qvn::fuzz {

int fuzzOneUnitStream(const uint8_t* data, size_t size)
{
    constexpr const char* E = "unitstream";
    using namespace qvn::vantor;
    if (size == 0)
        return 0;
    // The first byte sets the chunk size, so chunk borders fall everywhere.
    const size_t chunk = size_t(data[0] % 32) + 1;
    const QByteArray stream = inputBytes(data + 1, size - 1);

    UnitReceiver receiver;
    LineSplitter splitter;  // Talkgate's own cut of the same text
    for (qsizetype at = 0; at < stream.size(); at += qsizetype(chunk)) {
        const QByteArray piece = stream.mid(at, qsizetype(chunk));
        for (const QByteArray& line : splitter.receive(piece)) {
            QVN_FUZZ_EXPECT(E, line.startsWith('$') && !line.contains('\r'));
            QVN_FUZZ_EXPECT(E, line.size() <= LineSplitter::MaxLine);
        }
        QVN_FUZZ_EXPECT(E, splitter.pending().size() <= LineSplitter::MaxLine + 1);

        for (const UnitReceiver::Event& e : receiver.receive(piece)) {
            if (e.kind == UnitReceiver::Event::Frame) {
                QVN_FUZZ_EXPECT(E, e.data.size() >= 2 && quint8(e.data[0]) == 0x04);
                continue;
            }
            const QByteArray& line = e.data;
            QVN_FUZZ_EXPECT(E, line.startsWith('$') && !line.contains('\r'));
            if (line.startsWith("$IN")) {
                const auto state = UnitIoState::fromPayload(line.mid(3));
                const auto broadcast = InputBroadcastOf(line);
                QVN_FUZZ_EXPECT(E, state.has_value() == broadcast.has_value());
                if (state)
                    for (int b = 0; b < 6; ++b)
                        state->bits(b, 0, 8);
                if (broadcast)
                    ClassifyTalkgateMessage(broadcast->wParam, broadcast->lParam);
            } else if (line.startsWith("$ST")) {
                const auto reply = ParseSettingsReply(line.mid(3));
                if (!reply)
                    continue;
                // The controls the reply sets give a settings command again.
                SettingsControls controls;
                ApplySettingsImage(reply->image, controls);
                SettingsImage image = reply->image;
                const QByteArray hex = SettingsImageHex(controls, image);
                QVN_FUZZ_EXPECT(E, hex.size() == 14);
            }
        }
        QVN_FUZZ_EXPECT(E, receiver.lineBuffer().size() <= LineSplitter::MaxLine + 1);
        QVN_FUZZ_EXPECT(E, receiver.frameBuffer().size() <= 256);
    }
    return 0;
}

}  // namespace qvn::fuzz
