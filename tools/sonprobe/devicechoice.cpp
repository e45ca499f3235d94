/*
 * Picks the Vantor or Linkvaro sound devices by upper-case substring matches over plain lists of
 * device names. Each result is a list index, where -1 means no name matched.
 */
#include "tools/sonprobe/devicechoice.h"

namespace qvn::sonprobe {

int FirstContainingAll(const QStringList& names, const QStringList& parts)
{
    for (int i = 0; i < names.size(); ++i) {
        const QString upper = names[i].toUpper();
        bool all = true;
        // An empty parts list leaves all true, so the first name matches at once.
        for (const QString& p : parts) all = all && upper.contains(p);
        if (all) return i;
    }
    return -1;
}

DeviceChoice ChooseDevices(const QStringList& outputs, const QStringList& inputs)
{
    DeviceChoice c;
    c.vantorOutput = FirstContainingAll(outputs, {QStringLiteral("VANTOR")});
    // Vantor mode depends only on the outputs; the inputs never switch it on.
    c.vantorMode = c.vantorOutput >= 0;
    c.linkvaroOutput = FirstContainingAll(outputs, {QStringLiteral("LINKVARO")});
    if (c.vantorMode) {
        c.stereoInput = FirstContainingAll(inputs, {QStringLiteral("VANTOR"), QStringLiteral("MAIN/SUB")});
        c.monoInput = FirstContainingAll(inputs, {QStringLiteral("VANTOR"), QStringLiteral("MIC/SUB")});
    } else {
        // Stops at the first input that names either device; the mono input stays -1 in this mode.
        for (int i = 0; i < inputs.size() && c.stereoInput < 0; ++i) {
            const QString upper = inputs[i].toUpper();
            if (upper.contains(QStringLiteral("LINKVARO")) || upper.contains(QStringLiteral("VANTOR")))
                c.stereoInput = i;
        }
    }
    return c;
}

}  // namespace qvn::sonprobe
