/*
 * Runs the configuration window's four command sequences over a BtChannel, putting what is read
 * into a BtConfigView and keeping the last known values in BtRemembered. Read asks for the version
 * first, because the version decides whether the discoverability step is counted (11 or 12 steps)
 * and read at all. The values Read remembers are what Write compares against, so a Write before
 * any Read sends every list that has a selection. Each sequence returns false at the first failed
 * send and leaves the progress bar where it was.
 */
#include "diagnostics/bluetooth/btsequences.h"

#include "diagnostics/bluetooth/btchannel.h"

namespace qvn::caldera {

namespace {

// Write's steps 2 to 8, in this order; Disc is left out because it is written only when its row is
// shown.
constexpr std::array<BtList, 7> kWrittenLists = {BtList::MGain,  BtList::AGain,  BtList::MGainS,
                                                 BtList::AGainS, BtList::Baud,   BtList::Parity,
                                                 BtList::Stop};

// A get carries no value and no script line (0).
bool get(BtChannel& channel, int command)
{
    return channel.SendBtCommand(command, false, 0, QString());
}

// Selects the item equal to the value (none when no item is).
void selectEqual(BtConfigView& view, BtList list, const QString& value)
{
    // indexOf gives -1 when no item matches, which leaves the list without a selection.
    view.setListIndex(list, int(BtListItems(list).indexOf(value)));
}

}  // namespace

bool BtReadConfiguration(BtChannel& channel, BtConfigView& view, BtRemembered& remembered)
{
    // Version, label, seven lists, device and device name make 11 steps; the Disc read makes 12.
    int n = 11;
    if (!get(channel, btcmd::Version))
        return false;
    const QString version = channel.replyValue();
    const bool discoverable = BtSupportsDiscoverable(version);
    view.setFirmwareVersion(QStringLiteral("Version: ") + version, discoverable);
    if (discoverable)
        n = 12;
    // For example, BtProgress(1, 11) is 100/11 ≈ 9.09, so the bar shows 9.
    view.setProgress(BtProgress(1, n));

    if (!get(channel, btcmd::Label))
        return false;
    view.setNameText(channel.replyValue());
    // Taken back from the view rather than from the reply, so Write compares against what the
    // control really holds.
    remembered.name = view.nameText();
    view.setProgress(BtProgress(2, n));

    struct Step {
        int command;
        BtList list;
        bool byIndex;
    };
    const Step lists[] = {
        {btcmd::MGainH, BtList::MGain, false},  {btcmd::AGainH, BtList::AGain, false},
        {btcmd::MGainP, BtList::MGainS, false}, {btcmd::AGainP, BtList::AGainS, false},
        {btcmd::Baud, BtList::Baud, false},     {btcmd::Parity, BtList::Parity, true},
        {btcmd::StopBits, BtList::Stop, false},
    };
    // The seven lists are steps 3 to 9; the device read is step 10.
    int step = 3;
    for (const Step& s : lists) {
        if (!get(channel, s.command))
            return false;
        // Parity replies with the item index. A reply that is not a number makes BtStrToInt throw
        // BtConversionError, which is not caught here.
        if (s.byIndex)
            view.setListIndex(s.list, BtStrToInt(channel.replyValue()));
        else
            selectEqual(view, s.list, channel.replyValue());
        // The view's index after selecting, so a reply that matched no item is remembered as -1.
        remembered.index[size_t(s.list)] = view.listIndex(s.list);
        view.setProgress(BtProgress(step++, n));
    }

    if (!get(channel, btcmd::Device))
        return false;
    view.setDeviceText(NormaliseBtMac(channel.replyValue()));
    view.setProgress(BtProgress(10, n));

    if (!get(channel, btcmd::DeviceName))
        return false;
    const QString deviceName = channel.replyValue();
    // The name is appended only to a shown address, giving the "address name" form that
    // ParsePairMac reads back.
    if (!deviceName.isEmpty() && !view.deviceText().isEmpty())
        view.setDeviceText(view.deviceText() + QLatin1Char(' ') + deviceName);
    view.setProgress(BtProgress(11, n));

    if (discoverable) {
        if (!get(channel, btcmd::Disc))
            return false;
        view.setListIndex(BtList::Disc, BtStrToInt(channel.replyValue()));
        remembered.index[size_t(BtList::Disc)] = view.listIndex(BtList::Disc);
        view.setProgress(BtProgress(12, 12));
    }
    return true;
}

bool BtWriteConfiguration(BtChannel& channel, BtConfigView& view, BtRemembered& remembered)
{
    const bool withDisc = view.discoverableShown();
    // Label plus seven lists is 8 steps, and 9 with Disc.
    const int n = withDisc ? 9 : 8;

    const QString name = view.nameText();
    if (name != remembered.name && !channel.SendBtCommand(btcmd::Label, true, 0, name))
        return false;
    // Reached only when the label was unchanged or was sent successfully, so a failed name is
    // tried again on the next Write.
    remembered.name = name;
    view.setProgress(BtProgress(1, n));

    auto writeList = [&](BtList list, int step) {
        const int index = view.listIndex(list);
        if (index != remembered.index[size_t(list)]) {
            const BtListInfo& info = BtListDetails(list);
            // Parity sends the selected index as a number; the other lists send the item's text.
            const QString value = info.sendsIndex ? QString::number(index) : view.listText(list);
            if (!channel.SendBtCommand(info.command, true, 0, value))
                return false;
        }
        // Also reached for an unchanged list, which then still advances the bar.
        remembered.index[size_t(list)] = index;
        view.setProgress(BtProgress(step, n));
        return true;
    };
    int step = 2;
    for (BtList list : kWrittenLists)
        if (!writeList(list, step++))
            return false;
    if (withDisc && !writeList(BtList::Disc, 9))
        return false;
    return true;
}

bool BtPairHeadset(BtChannel& channel, BtConfigView& view)
{
    const std::optional<BtPairTarget> target = ParsePairMac(view.deviceText());
    if (!target) {
        // Reported here because no command was sent whose failure the channel could report.
        channel.ReportBtFailure(QStringLiteral("Device Error"), QStringLiteral("MAC address invalid!"));
        return false;
    }
    if (!channel.SendBtCommand(btcmd::Device, true, 0, target->address))
        return false;
    view.setProgress(50);
    if (!channel.SendBtCommand(btcmd::DeviceName, true, 0, target->name))
        return false;
    view.setProgress(100);
    return true;
}

bool BtFactoryReset(BtChannel& channel, BtConfigView& view, const QString& pin)
{
    const QList<BtResetStep> steps = BtFactoryResetSteps(pin, view.discoverableShown());
    const int n = int(steps.size());
    for (int i = 0; i < n; ++i) {
        const BtResetStep& s = steps.at(i);
        // Only the step that sends script line BtScriptPinLine passes the PIN as the extra
        // argument; every other step passes an empty string.
        const QString secret = s.scriptLine == BtScriptPinLine ? pin : QString();
        if (!channel.SendBtCommand(s.command, true, s.scriptLine, s.value, secret))
            return false;
        // For example, the 15th of 30 steps gives 50.
        view.setProgress(BtProgress(i + 1, n));
    }
    return true;
}

}  // namespace qvn::caldera
