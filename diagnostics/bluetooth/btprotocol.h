#pragma once
// The Linkvaro Airo's serial command set: the command table, request lines,
// the texts of failure messages, the address forms, the lists of the
// configuration window with the values each item stands for, the module's
// set-up script of the factory reset, and the raw command line builder.
// Plain text routines; the channel that sends them is BtChannel.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <stdexcept>

namespace qvn::caldera {

// One row of the command table: the command word and the label that
// failure messages use (empty for rows that are never sent).
struct BtCommand {
    const char* word;
    const char* label;
};

constexpr int BtCommandCount = 18;
extern const std::array<BtCommand, BtCommandCount> BtCommands;

// Indexes of the rows the program sends.
namespace btcmd {
constexpr int Inquiry = 0;   // "AT*INQRY"
constexpr int InquiryEnd = 2;  // "AT*INQCT": the line that ends an inquiry
constexpr int Device = 3;    // "AT*DVICE"
constexpr int DeviceName = 4;  // "AT*DNAME"
constexpr int MGainH = 5;
constexpr int AGainH = 6;
constexpr int MGainP = 7;
constexpr int AGainP = 8;
constexpr int Baud = 9;
constexpr int Parity = 10;
constexpr int StopBits = 11;
constexpr int Label = 13;    // "AT*LABEL"
constexpr int Version = 14;  // "AT*VERSN"
constexpr int Blast = 15;    // "AT*BLAST"
constexpr int ComOpen = 16;  // "AT*COMMO"
constexpr int Disc = 17;     // "AT*DISC"
}  // namespace btcmd

// The request (without its line feed): the command word and "?" for a get,
// or "=" and the value for a set.
QString BuildBtRequest(int index, bool isSet, const QString& value);

// Whether a line may go to the interface: it holds no line break or other
// control character, each of which would end the line early and start
// another command on the wire.
bool BtLineIsSendable(const QString& line);

// The quoted description of a command in failure texts, e.g.
// "Set Master Mic Gain 13" or, for the set-up script,
// "Set Reset BT Settings Blast[3]" (with the double quotes).
QString BtDescription(int index, bool isSet, int scriptLine, const QString& value);

// The value part of a reply line: the text after the first "=", or the
// whole line when it holds none.
QString BtReplyValue(const QString& line);

// The address read from "AT*DVICE" in the usual form: empty for no device
// ("00:00:00:00:00:00" or empty), two digits per group otherwise.
QString NormaliseBtMac(const QString& value);

// The address and name of a device box text "address[ name]": the address
// padded to two digits per group; no value when it is no valid address.
struct BtPairTarget {
    QString address;
    QString name;
};
std::optional<BtPairTarget> ParsePairMac(const QString& text);

// Whether a firmware version text ("major.minor") supports the
// "PC Mode Discoverability" option: both numbers at least 1.
bool BtSupportsDiscoverable(const QString& version);

// The decimal digits that directly follow the first "COM" of a port text;
// no value when there are none.
std::optional<int> BtPortNumber(const QString& portText);
// The number text between "(COM" and the next ")" of a port-pick item; no
// value without "(COM" (the text may be empty).
std::optional<QString> BtPickedPortNumber(const QString& item);

// Integer conversion of the values read: decimal with an optional sign and
// leading blanks; anything else throws BtConversionError with the message
// the user is shown ("'x' is not a valid integer value").
class BtConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
int BtStrToInt(const QString& text);

// Progress after step i of n, as a percentage to the nearest integer (a
// half to the even neighbour).
int BtProgress(int step, int count);

// The drop-down lists of the configuration window, in the order Write
// Configuration visits them, with the command each one sets.
enum class BtList { MGain, AGain, MGainS, AGainS, Baud, Parity, Stop, Disc };
constexpr int BtListCount = 8;
struct BtListInfo {
    const char* name;  // the control's name
    int command;       // row of the command table
    bool sendsIndex;   // the value sent is the item index, not its text
};
const BtListInfo& BtListDetails(BtList list);
QStringList BtListItems(BtList list);
// The item selected when the window is created.
int BtListDefault(BtList list);

// The module set-up script of the factory reset, line by line; line 10
// carries the module's pairing PIN.
constexpr int BtScriptPinLine = 10;
QStringList BtModuleScript(const QString& pin);

// One set of the factory reset: command, value, and for "AT*BLAST" the
// script line it sends (-1 otherwise).
struct BtResetStep {
    int command;
    QString value;
    int scriptLine = -1;
};
// The sets in order: 29, or 30 with the discoverability option.
QList<BtResetStep> BtFactoryResetSteps(const QString& pin, bool withDisc);

// The module's pairing PIN: key "pin" of section "bluetooth" in the given
// settings file; four digits, "7294" when missing or malformed.
constexpr char BtDefaultPin[] = "7294";
QString BtModulePin(const QString& iniPath);

// The raw command window's line: empty without a command; otherwise the
// command, "?" for GET, "=" and the value (when not empty) for SET, nothing
// more for "None/Other"; all in upper case.
enum class BtBlastType { Get = 0, Set = 1, Other = 2 };
QString BuildBlastCommand(const QString& command, BtBlastType type, const QString& value);

}  // namespace qvn::caldera
