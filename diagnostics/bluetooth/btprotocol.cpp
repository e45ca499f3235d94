/*
 * The interface's command table and the text rules around it: building request lines and their
 * descriptions, taking reply values, normalising and parsing device addresses, reading port
 * numbers and firmware versions, the items and defaults of each settings list, and the
 * factory-reset sequence with its module script and PIN. None of these functions touches the port;
 * callers hand the results to the channel or the window. Table lookups use std::array::at, so an
 * index outside the table throws std::out_of_range.
 */
#include "diagnostics/bluetooth/btprotocol.h"

#include "platform/inifile/inifile.h"
#include "platform/rounding.h"

#include <algorithm>

namespace qvn::caldera {

// The row order is the btcmd index; the word is what is sent, the label names the row in
// descriptions.
const std::array<BtCommand, BtCommandCount> BtCommands = {{
    {"AT*INQRY", "Inquiry Scan"},
    {"AT*INQPR", ""},
    {"AT*INQCT", ""},
    {"AT*DVICE", "Device"},
    {"AT*DNAME", "Device Name"},
    {"AT*MGANH", "Master Mic Gain"},
    {"AT*AGANH", "Master Audio Gain"},
    {"AT*MGANP", "Slave Mic Gain"},
    {"AT*AGANP", "Slave Audio Gain"},
    {"AT*BAUDR", "Baud Rate"},
    {"AT*PARTY", "Parity"},
    {"AT*SBITS", "Stop Bits"},
    {"AT*RESET", "Reset User Settings"},
    {"AT*LABEL", "Friendly Name"},
    {"AT*VERSN", "Version"},
    {"AT*BLAST", "Reset BT Settings"},
    {"AT*COMMO", "COM Open"},
    {"AT*DISC", "PC Mode Discoverable"},
}};

QString BuildBtRequest(int index, bool isSet, const QString& value)
{
    const QString word = QLatin1String(BtCommands.at(size_t(index)).word);
    // For the "AT*DNAME" row, a set of "X" gives "AT*DNAME=X" and a get gives "AT*DNAME?".
    return isSet ? word + QLatin1Char('=') + value : word + QLatin1Char('?');
}

bool BtLineIsSendable(const QString& line)
{
    // Other_Control takes in '\r', '\n', tab and the other control characters; an empty line
    // passes.
    return std::none_of(line.cbegin(), line.cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString BtDescription(int index, bool isSet, int scriptLine, const QString& value)
{
    // A get of the Version row with no value gives "Get Version " and the trim drops the blank,
    // giving "\"Get Version\""; a set of the baud row gives "\"Set Baud Rate 9600\"".
    QString d = QLatin1String(isSet ? "Set" : "Get") + QLatin1Char(' ') +
                QLatin1String(BtCommands.at(size_t(index)).label) + QLatin1Char(' ');
    if (index == btcmd::Blast)
        d += QStringLiteral("Blast[%1]").arg(scriptLine);
    else
        d += value;
    return QLatin1Char('"') + d.trimmed() + QLatin1Char('"');
}

QString BtReplyValue(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Split at the first '=': "AT*DNAME=A=B" gives "A=B"; a line without '=' is returned whole.
    return eq < 0 ? line : line.mid(eq + 1);
}

namespace {

bool isColonForm(const QString& s)
{
    // Only the length and colon places are checked, not the digits.
    if (s.size() != 17)
        return false;
    for (int pos : {3, 6, 9, 12, 15})  // 1-based positions of the colons
        if (s.at(pos - 1) != QLatin1Char(':'))
            return false;
    return true;
}

// Cuts the text after each ':' and pads every group to two characters: one
// character gets "0", two stay, anything else gets "00"; the final ':' goes.
QString padGroups(QString s)
{
    // The added ':' makes every group end in one, so indexOf always finds a colon and the loop
    // ends. Example "A:1B::C" becomes "A:1B::C:", groups "A:", "1B:", ":", "C:" become "0A:",
    // "1B:", "00:", "0C:", and the chop gives "0A:1B:00:0C".
    if (!s.endsWith(QLatin1Char(':')))
        s += QLatin1Char(':');
    QString out;
    qsizetype start = 0;
    while (start < s.size()) {
        const qsizetype colon = s.indexOf(QLatin1Char(':'), start);
        const QString group = s.mid(start, colon - start + 1);  // with its ':'
        if (group.size() == 2)
            out += QLatin1Char('0') + group;
        else if (group.size() == 3)
            out += group;
        else
            out += QStringLiteral("00") + group;
        start = colon + 1;
    }
    out.chop(1);
    return out;
}

}  // namespace

QString NormaliseBtMac(const QString& value)
{
    // Both empty and the all-zero address give an empty string.
    if (value.isEmpty() || value == QLatin1String("00:00:00:00:00:00"))
        return QString();
    // Already in colon form: returned as given, case unchanged.
    if (isColonForm(value))
        return value;
    return padGroups(value);
}

std::optional<BtPairTarget> ParsePairMac(const QString& text)
{
    // Text before the first blank is the address, the rest is the name: "0:1A:2B:3C:4D:5E Headset"
    // gives "00:1A:2B:3C:4D:5E" and "Headset".
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    const QString address = blank < 0 ? text : text.left(blank);
    const QString name = blank < 0 ? QString() : text.mid(blank + 1);
    if (address.count(QLatin1Char(':')) != 5)
        return std::nullopt;
    for (QChar c : address) {
        // A character outside Latin-1 converts to 0 and is rejected.
        const char a = c.toLatin1();
        const bool hex = (a >= '0' && a <= '9') || (a >= 'A' && a <= 'F') || (a >= 'a' && a <= 'f');
        if (!hex && a != ':')
            return std::nullopt;
    }
    const QString padded = padGroups(address + QLatin1Char(':'));
    // A group of three or more digits pads to five or more characters, so the length check rejects
    // it: "123" becomes "00123".
    if (!isColonForm(padded))
        return std::nullopt;
    return BtPairTarget{padded, name};
}

bool BtSupportsDiscoverable(const QString& version)
{
    const qsizetype dot = version.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    bool okMajor = false, okMinor = false;
    const int major = version.left(dot).toInt(&okMajor);
    const int minor = version.mid(dot + 1).toInt(&okMinor);
    // Both parts must be whole numbers, each at least 1: "1.1" and "2.10" pass, "2.0" and "v1.2"
    // do not.
    return okMajor && okMinor && major >= 1 && minor >= 1;
}

std::optional<int> BtPortNumber(const QString& portText)
{
    const qsizetype at = portText.indexOf(QLatin1String("COM"));
    if (at < 0)
        return std::nullopt;
    qsizetype end = at + 3;
    // isDigit also accepts non-ASCII digits, hence the < 128 test. "USB Serial (COM12)" gives 12;
    // "COM" with no digits gives nothing.
    while (end < portText.size() && portText.at(end).isDigit() && portText.at(end).unicode() < 128)
        ++end;
    if (end == at + 3)
        return std::nullopt;
    bool ok = false;
    const int n = portText.mid(at + 3, end - at - 3).toInt(&ok);
    if (!ok)
        return std::nullopt;  // more digits than any port number has
    return n;
}

std::optional<QString> BtPickedPortNumber(const QString& item)
{
    const qsizetype at = item.indexOf(QLatin1String("(COM"));
    if (at < 0)
        return std::nullopt;
    const qsizetype close = item.indexOf(QLatin1Char(')'), at + 4);
    // Returns the text, not a number: "Port (COM7)" and "Port (COM7" both give "7".
    return close < 0 ? item.mid(at + 4) : item.mid(at + 4, close - at - 4);
}

int BtStrToInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool ok = false;
    const QString digits = text.mid(i);
    // Only leading blanks are skipped, and trailing whitespace or an empty rest throws: " 12"
    // gives 12, "12 " and "" throw BtConversionError.
    const bool wellFormed = !digits.isEmpty() && !digits.at(digits.size() - 1).isSpace();
    const int v = wellFormed ? digits.toInt(&ok, 10) : 0;
    if (!ok)
        throw BtConversionError(
            (QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value")).toStdString());
    return v;
}

int BtProgress(int step, int count)
{
    if (count <= 0)
        return 0;
    // Rounds half to even: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38; a count of
    // zero or less gives 0.
    return int(RoundHalfEven(double(step) * 100.0 / double(count)));
}

const BtListInfo& BtListDetails(BtList list)
{
    // Indexed by BtList, so the rows must stay in the enum's order.
    static const std::array<BtListInfo, BtListCount> info = {{
        {"MGainCombo", btcmd::MGainH, false},
        {"AGainCombo", btcmd::AGainH, false},
        {"MGainSCombo", btcmd::MGainP, false},
        {"AGainSCombo", btcmd::AGainP, false},
        {"BaudCombo", btcmd::Baud, false},
        {"ParityCombo", btcmd::Parity, true},
        {"StopCombo", btcmd::StopBits, false},
        {"PCDiscCombo", btcmd::Disc, true},
    }};
    return info.at(size_t(list));
}

QStringList BtListItems(BtList list)
{
    switch (list) {
    case BtList::MGain:
    case BtList::AGain:
    case BtList::MGainS:
    case BtList::AGainS: {
        QStringList gains;
        // 23 items, 0 to 22, so a gain's index equals its value.
        for (int g = 0; g <= 22; ++g)
            gains << QString::number(g);
        return gains;
    }
    case BtList::Baud:
        return {"110", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    case BtList::Parity:
        return {"None", "Odd", "Even"};
    case BtList::Stop:
        return {"1", "2"};
    case BtList::Disc:
        return {"OFF", "ON"};
    }
    return {};
}

int BtListDefault(BtList list)
{
    switch (list) {
    case BtList::MGain:
    case BtList::MGainS:
        return 13;
    case BtList::AGain:
    case BtList::AGainS:
        return 14;
    case BtList::Baud:
        // The defaults are indexes into BtListItems: index 13 of a gain list is "13".
        return 6;  // "9600"
    case BtList::Parity:
        return 0;  // "None"
    case BtList::Stop:
        return 1;  // "2"
    case BtList::Disc:
        return 0;  // "OFF"
    }
    // Reached only for a value outside the enum.
    return -1;
}

QStringList BtModuleScript(const QString& pin)
{
    // Sent in this order as Blast steps; only the AUTH line depends on the PIN.
    return {
        "SET CONTROL MSC NDCE 00 20 40 00 00 00",
        "SET CONTROL CD 08 2 02",
        "SET CONTROL BIND 0 80 R set control baud 9600,8n1",
        "SET CONTROL BIND 1 80 R blink 01 200 200",
        "SET CONTROL BIND 2 80 R pio set 80 00",
        "SET CONTROL BIND 3 08 R BLINK",
        "SET CONTROL BIND 4 08 R PIO SET 01 1",
        "SET CONTROL BIND 5 08 F BLINK 01 200 200",
        "SET CONTROL ESCAPE 43 20 0",
        "SET BT CLASS 200404",
        QStringLiteral("SET BT AUTH * ") + pin,
        "SET PROFILE HSP ON",
        "SET PROFILE HFP ON",
        "SET CONTROL ECHO 8",
        "VOLUME 12",
        "SET CONTROL CONFIG 0002 2400 0088 5101",
        "set bt sco 1 0 3FF",
        "set control init pio set 80 80",
    };
}

QList<BtResetStep> BtFactoryResetSteps(const QString& pin, bool withDisc)
{
    // 10 setting steps, then the 18 script lines, then COM Open, then Discoverable only when
    // withDisc: 29 or 30 steps.
    QList<BtResetStep> steps = {
        {btcmd::Label, QString()},
        {btcmd::MGainH, "13"},
        {btcmd::AGainH, "14"},
        {btcmd::MGainP, "13"},
        {btcmd::AGainP, "14"},
        {btcmd::Baud, "9600"},
        {btcmd::Parity, "0"},
        {btcmd::StopBits, "2"},
        {btcmd::Device, "00:00:00:00:00:00"},
        {btcmd::DeviceName, QString()},
    };
    const QStringList script = BtModuleScript(pin);
    for (int line = 0; line < script.size(); ++line)
        steps.append({btcmd::Blast, script.at(line), line});
    steps.append({btcmd::ComOpen, "0"});
    if (withDisc)
        steps.append({btcmd::Disc, "0"});
    return steps;
}

QString BtModulePin(const QString& iniPath)
{
    const QString pin =
        IniFile(iniPath).readString(QStringLiteral("bluetooth"), QStringLiteral("pin"),
                                    QLatin1String(BtDefaultPin));
    // Anything but exactly four ASCII digits falls back to the default PIN.
    if (pin.size() != 4)
        return QLatin1String(BtDefaultPin);
    for (QChar c : pin)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QLatin1String(BtDefaultPin);
    return pin;
}

QString BuildBlastCommand(const QString& command, BtBlastType type, const QString& value)
{
    // An empty command gives an empty line whatever the type.
    if (command.isEmpty())
        return QString();
    QString line = command;
    if (type == BtBlastType::Get)
        line += QLatin1Char('?');
    else if (type == BtBlastType::Set) {
        line += QLatin1Char('=');
        if (!value.isEmpty())
            line += value;
    }
    // The whole line is upper-cased: "at*dname", SET, "airo" gives "AT*DNAME=AIRO"; None/Other
    // adds nothing to the command.
    return line.toUpper();
}

}  // namespace qvn::caldera
