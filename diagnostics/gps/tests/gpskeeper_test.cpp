// The GPS time keeper against a simulated u-blox receiver on the serial
// fake, a fake clock and a fake window.
#include <QCoreApplication>
#include <array>
#include <gtest/gtest.h>

#include "diagnostics/gps/gpskeeper.h"
#include "platform/clock/fakeclock.h"
#include "platform/serial/fakeserialport.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/gpssim/gpsreceiver.h"

using namespace qvn;
using namespace qvn::caldera;

namespace {

struct FakeGpsView final : GpsView {
    bool monitoring = true;
    QString status;
    GpsStatusColour colour = GpsStatusColour::Red;
    std::array<QString, gpsrow::Count> rows;
    FakeGpsView() { rows[gpsrow::Threshold] = QStringLiteral("00.100"); }

    bool monitoringEnabled() const override { return monitoring; }
    QString thresholdText() const override { return rows[gpsrow::Threshold]; }
    void setStatus(const QString& text, GpsStatusColour c) override
    {
        status = text;
        colour = c;
    }
    void setRow(int r, const QString& v) override { rows[size_t(r)] = v; }
    QString row(int r) const override { return rows[size_t(r)]; }
};

const QByteArray ConfigBurst = "$PUBX,40,VTG,0,0,0,0,0,0*5E\r\n$PUBX,40,GSA,0,0,0,0,0,0*4E\r\n"
                               "$PUBX,40,GSV,0,0,0,0,0,0*59\r\n$PUBX,40,GLL,0,0,0,0,0,0*5C\r\n"
                               "$PUBX,40,RMC,0,0,0,1,0,0*46\r\n";

class GpsKeeperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulated receiver gets every byte the keeper writes to COM7, so the configuration
        // sentences reach it and change its output rates.
        receiverDevice = ports.addDevice(QStringLiteral("COM7"));
        receiverDevice->onWrite = [this](const QByteArray& b) { receiver.receive(b); };
        port = ports.create();
        keeper = std::make_unique<GpsTimeKeeper>(*port, clock, view);
        // Pauses are recorded instead of waited for; the opening test expects one 0.05 s pause per
        // configuration sentence, five in all.
        keeper->pause = [this](double s) { pauses << s; };
    }

    // One epoch from the receiver at the PC's time plus the offset; the PC
    // clock moves on by a second after it.
    void epoch(qint64 receiverAheadMs, QByteArray extra = {})
    {
        // Any extra bytes go in the same feed as the epoch, so the keeper reads them together with
        // it.
        receiverDevice->feed(receiver.epoch(clock.now().toUTC().addMSecs(receiverAheadMs)) + extra);
        // Three rounds of event processing let the fake port's read notification be delivered and
        // handled before the test looks at the view or the clock.
        settle();
        // The PC clock moves only after the epoch is handled, so each epoch is stamped one second
        // after the previous one.
        clock.advanceMs(1000);
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Opens COM7 and switches the receiver's extra sentences off.
    void openReceiver()
    {
        keeper->PollGpsPort(QStringLiteral("COM7"));
        ASSERT_TRUE(receiverDevice->isOpen());
    }

    FakeSerialPortFactory ports;
    FakeSerialDevice* receiverDevice = nullptr;
    sim::GpsReceiver receiver;
    std::unique_ptr<SerialPort> port;
    FakeClock clock;
    FakeGpsView view;
    // The keeper is declared last, so it is destroyed first, before the port, clock and view it
    // was given by reference.
    std::unique_ptr<GpsTimeKeeper> keeper;
    QList<double> pauses;
};

}  // namespace

TEST_F(GpsKeeperTest, OpeningConfiguresTheReceiverForRmcOnly)
{
    keeper->PollGpsPort(QStringLiteral("COM7"));
    EXPECT_TRUE(receiverDevice->isOpen());
    EXPECT_EQ(receiverDevice->lineSettings().baud, 9600);
    EXPECT_EQ(receiverDevice->lineSettings().dataBits, 8);
    EXPECT_EQ(receiverDevice->written, ConfigBurst);
    // Five sentences in the burst and five recorded pauses: one pause is asked for per written
    // sentence.
    EXPECT_EQ(pauses, (QList<double>{0.05, 0.05, 0.05, 0.05, 0.05}));
    EXPECT_EQ(view.status, QStringLiteral("GPS Active"));
    EXPECT_EQ(view.colour, GpsStatusColour::Green);
    EXPECT_EQ(keeper->lastPortText(), QStringLiteral("COM7"));
    // The receiver took every line: only RMC stays on.
    EXPECT_TRUE(receiver.badLines.isEmpty());
    EXPECT_EQ(receiver.usbRate.value("RMC"), 1);
    for (const char* s : {"VTG", "GSA", "GSV", "GLL"})
        EXPECT_EQ(receiver.usbRate.value(s), 0) << s;
    // GGA is not in the burst, so it keeps the simulator's rate of 1.
    EXPECT_EQ(receiver.usbRate.value("GGA"), 1);  // left as the receiver has it
}

// Trace: after an open, five polls without RMC leave the port alone and the sixth closes it, opens
// it again and writes the whole burst again; any RMC in between starts the count again.
TEST_F(GpsKeeperTest, ASilentReceiverIsReopenedAndConfiguredAfterEverySixPolls)
{
    openReceiver();
    for (int round = 1; round <= 2; ++round) {
        receiverDevice->written.clear();
        for (int i = 0; i < 5; ++i)
            keeper->PollGpsPort(QStringLiteral("COM7"));
        // Open count is 1 after the first open, 2 after the first reopen, so it equals the round
        // number before the sixth poll.
        EXPECT_EQ(receiverDevice->openCount(), round);
        keeper->PollGpsPort(QStringLiteral("COM7"));
        EXPECT_EQ(receiverDevice->openCount(), round + 1);
        EXPECT_EQ(receiverDevice->written, ConfigBurst);
    }
    // A receiver that keeps sending RMC is left alone.
    for (int i = 0; i < 10; ++i) {
        epoch(0);
        keeper->PollGpsPort(QStringLiteral("COM7"));
    }
    // Two reopens plus the first open make three; ten epochs with RMC added none.
    EXPECT_EQ(receiverDevice->openCount(), 3);
    // Other sentences do not count as a sign of life.
    receiver.usbRate["RMC"] = 0;
    for (int i = 0; i < 6; ++i) {
        epoch(0);
        keeper->PollGpsPort(QStringLiteral("COM7"));
    }
    EXPECT_EQ(receiverDevice->openCount(), 4);
}

TEST_F(GpsKeeperTest, MonitoringOffClosesAtTheNextPollAndOnReopensAtTheNext)
{
    openReceiver();
    view.monitoring = false;
    keeper->PollGpsPort(QStringLiteral("COM7"));
    EXPECT_FALSE(receiverDevice->isOpen());
    EXPECT_EQ(view.status, QStringLiteral("GPS not Enabled"));
    EXPECT_EQ(view.colour, GpsStatusColour::Red);
    // While monitoring is off, later polls do not reopen, so the open count stays at 1.
    for (int i = 0; i < 8; ++i)
        keeper->PollGpsPort(QStringLiteral("COM7"));
    EXPECT_EQ(receiverDevice->openCount(), 1);
    view.monitoring = true;
    // When monitoring is back on, the very next poll opens again, without waiting out the six-poll
    // count.
    keeper->PollGpsPort(QStringLiteral("COM7"));
    EXPECT_TRUE(receiverDevice->isOpen());
    EXPECT_EQ(view.status, QStringLiteral("GPS Active"));
}

TEST_F(GpsKeeperTest, AnotherPortClosesTheOldOneAndOpensTheNew)
{
    FakeSerialDevice* other = ports.addDevice(QStringLiteral("COM8"));
    openReceiver();
    keeper->PollGpsPort(QStringLiteral("COM8"));
    EXPECT_FALSE(receiverDevice->isOpen());
    EXPECT_TRUE(other->isOpen());
    EXPECT_EQ(other->written, ConfigBurst);
    EXPECT_EQ(view.status, QStringLiteral("GPS Active"));
}

TEST_F(GpsKeeperTest, APortThatDoesNotOpenIsRetriedAfterFivePollsThenEveryPoll)
{
    receiverDevice->openError = QStringLiteral("busy");
    // The status is preset so the test can show that a failed open leaves it unchanged.
    view.status = QStringLiteral("GPS not connected");
    keeper->PollGpsPort(QStringLiteral("COM7"));
    EXPECT_FALSE(receiverDevice->isOpen());
    EXPECT_EQ(view.status, QStringLiteral("GPS not connected"));
    // The port text is remembered even though the open failed.
    EXPECT_EQ(keeper->lastPortText(), QStringLiteral("COM7"));
    for (int i = 0; i < 4; ++i)
        keeper->PollGpsPort(QStringLiteral("COM7"));
    // Polls two to five write nothing, so no configuration burst went out.
    EXPECT_TRUE(receiverDevice->written.isEmpty());
    receiverDevice->openError.clear();
    keeper->PollGpsPort(QStringLiteral("COM7"));  // the sixth poll
    EXPECT_TRUE(receiverDevice->isOpen());
}

TEST_F(GpsKeeperTest, AMalformedPortTextIsTracedAndItsLeadingDigitsTried)
{
    qvn::testing::TraceCapture trace;
    keeper->PollGpsPort(QStringLiteral("COM7x"));
    EXPECT_TRUE(trace.lines.contains(QStringLiteral("Bad GPS port: COM7x")));
    // "COM7x" is traced as bad, yet the keeper still opens COM7, the port named by its leading
    // digits.
    EXPECT_TRUE(receiverDevice->isOpen());
}

TEST_F(GpsKeeperTest, AnUnpluggedReceiverShowsNotConnectedAndComesBackByThePolls)
{
    openReceiver();
    receiverDevice->unplug();
    // The status changes on the unplug event alone, with no poll needed.
    settle();
    EXPECT_EQ(view.status, QStringLiteral("GPS not connected"));
    receiverDevice->replug();
    // After the replug it takes six polls for the keeper to reopen the port and show it active.
    for (int i = 0; i < 6; ++i)
        keeper->PollGpsPort(QStringLiteral("COM7"));
    EXPECT_TRUE(receiverDevice->isOpen());
    EXPECT_EQ(view.status, QStringLiteral("GPS Active"));
}

TEST_F(GpsKeeperTest, NoFixShowsLookingForSatellitesAndEmptiesRowsThreeToFive)
{
    openReceiver();
    epoch(0);
    // A first epoch with a fix fills the position, so the test can tell which rows the no-fix
    // epoch clears.
    ASSERT_FALSE(view.rows[gpsrow::Longitude].isEmpty());
    receiver.fix = false;
    // The PC time row shows the clock as it stood when the no-fix epoch arrived, taken before
    // epoch() advances it.
    const QDateTime stamp = clock.now();
    epoch(0);
    EXPECT_EQ(view.rows[gpsrow::GpsTime], QStringLiteral("Looking for satellites"));
    EXPECT_EQ(view.rows[gpsrow::PcTime], FormatGpsTime(stamp));
    EXPECT_EQ(view.rows[gpsrow::Difference], QString());
    EXPECT_EQ(view.rows[gpsrow::Corrections], QString());
    EXPECT_EQ(view.rows[gpsrow::Latitude], QString());
    // Longitude and grid keep the previous fix's values; only difference, corrections and latitude
    // are emptied.
    EXPECT_EQ(view.rows[gpsrow::Longitude], QStringLiteral("11.51667"));
    EXPECT_EQ(view.rows[gpsrow::Grid], QStringLiteral("JN58SC"));
    // Only the first epoch had a fix, so the count is 1.
    EXPECT_EQ(keeper->fixCount(), 1);
}

// Worked example: the clock is 10:20:30.400 UTC and the zone is +2 h, so the PC shows
// 12:20:30.400. The receiver is 250 ms behind, so GPS shows 12:20:30.150, and the difference, GPS
// minus PC, is -0.250.
TEST_F(GpsKeeperTest, AFixShowsTimesDifferenceAndPosition)
{
    clock.zone = QTimeZone(2 * 3600);  // the PC two hours east of UTC
    clock.current = QDateTime(QDate(2026, 7, 4), QTime(10, 20, 30, 400), QTimeZone::utc());
    receiver.latitude = -33.8688;
    receiver.longitude = -151.2093;
    openReceiver();
    epoch(-250);
    EXPECT_EQ(view.rows[gpsrow::GpsTime], QStringLiteral("04-Jul-26 12:20:30.150"));
    EXPECT_EQ(view.rows[gpsrow::PcTime], QStringLiteral("04-Jul-26 12:20:30.400"));
    EXPECT_EQ(view.rows[gpsrow::Difference], QStringLiteral("-0.250"));
    EXPECT_EQ(view.rows[gpsrow::Corrections], QStringLiteral("0"));
    EXPECT_EQ(view.rows[gpsrow::Latitude], QStringLiteral("-33.86867"));
    EXPECT_EQ(view.rows[gpsrow::Longitude], QStringLiteral("-151.20917"));
    EXPECT_EQ(view.rows[gpsrow::Grid], QStringLiteral("BF46JD"));
    // The zone bias is the negative of the two-hour east offset, as a fraction of a day: -120
    // minutes over 1440.
    EXPECT_DOUBLE_EQ(keeper->GetZoneBias(), -120.0 / 1440.0);
}

TEST_F(GpsKeeperTest, TheClockIsCorrectedFromTheSixthFixAfterAnOpenOnly)
{
    openReceiver();
    for (int fix = 1; fix <= 5; ++fix)
        epoch(200);
    // Five fixes 200 ms off, above the default "00.100" threshold, still leave the clock alone.
    EXPECT_TRUE(clock.sets.isEmpty());
    EXPECT_EQ(keeper->correctionCount(), 0);
    const QDateTime before = clock.now();
    epoch(200);
    ASSERT_EQ(clock.sets.size(), 1);
    // The sixth fix sets the clock to the receiver's time, 200 ms after the PC's time at that fix.
    EXPECT_EQ(before.msecsTo(clock.sets.first()), 200);
    EXPECT_EQ(keeper->correctionCount(), 1);
    // The corrections row is written before the correction is counted, so it shows the new count
    // only at the next epoch.
    EXPECT_EQ(view.rows[gpsrow::Corrections], QStringLiteral("0"));  // catches up with the next
    // An epoch with no offset causes no further correction.
    epoch(0);
    EXPECT_EQ(view.rows[gpsrow::Corrections], QStringLiteral("1"));
    EXPECT_EQ(clock.sets.size(), 1);

    // A reopen starts the count of fixes again.
    for (int i = 0; i < 6; ++i)
        keeper->PollGpsPort(QStringLiteral("COM7"));
    ASSERT_EQ(receiverDevice->openCount(), 2);
    for (int fix = 1; fix <= 5; ++fix)
        epoch(500);
    // After the reopen, five fixes 500 ms off set nothing, because the count of fixes started
    // again.
    EXPECT_EQ(clock.sets.size(), 1);
}

TEST_F(GpsKeeperTest, OldSentencesNeverSetTheClock)
{
    // The receiver is 3 s ahead of the PC. Its port holds the last eight
    // seconds of sentences from before the open, and once a buffer lets four
    // older sentences out together with the current one.
    const QDateTime start = clock.now().toUTC().addMSecs(3000);
    // Eight epochs, from eight seconds before start to one second before it, wait in the port
    // before it opens.
    QByteArray queued;
    for (int s = 8; s >= 1; --s)
        queued += receiver.epoch(start.addSecs(-s));
    receiverDevice->queueBeforeOpen(queued);
    openReceiver();
    settle();
    QList<QDateTime> receiverNow;  // the receiver's time whenever the clock was set
    for (int i = 0; i < 10; ++i) {
        const QDateTime now = start.addSecs(i);
        QByteArray burst;
        // At i == 7 the four epochs before the current one go out ahead of it in the same feed.
        if (i == 7)
            for (int s = 4; s >= 1; --s)
                burst += receiver.epoch(now.addSecs(-s));
        const qsizetype setsBefore = clock.sets.size();
        receiverDevice->feed(burst + receiver.epoch(now));
        settle();
        // Each clock set made while this epoch was handled is paired with the receiver's time for
        // this epoch.
        for (qsizetype k = setsBefore; k < clock.sets.size(); ++k)
            receiverNow << now;
        clock.advanceMs(1000);
    }
    // The sixth fix after the open corrected the clock, to the receiver's
    // time then; nothing older moved it again.
    EXPECT_EQ(clock.sets, receiverNow);
    ASSERT_EQ(clock.sets.size(), 1);
    // The sixth current epoch is i == 5, so the one correction goes to start plus five seconds.
    EXPECT_EQ(clock.sets.first(), start.addSecs(5));
    // Only the ten current epochs count as fixes; neither the queued sentences nor the burst's
    // older ones add to the count.
    EXPECT_EQ(keeper->fixCount(), 10);
}

TEST_F(GpsKeeperTest, ThresholdsBelowTenMillisecondsTurnCorrectionsOff)
{
    struct Case {
        const char* threshold;
        qint64 aheadMs;
        bool corrects;
    } cases[] = {
        {"00.100", 200, true},  {"00.100", -200, true}, {"00.100", 100, false},
        {"00.009", 200, false}, {"00.000", 5000, false}, {"00.010", 20, true},
        {"xx.xxx", 200, false}, {"02.000", 1500, false},
    };
    for (const Case& c : cases) {
        // Running SetUp again gives each case a new port and keeper, so its count of fixes starts
        // at an open. The clock and view carry over, which is why the threshold is set per case
        // and the sets are cleared at the end.
        SetUp();
        openReceiver();
        // The threshold is set after the open but before any fix; the keeper reads it through the
        // view's threshold text.
        view.rows[gpsrow::Threshold] = QString::fromLatin1(c.threshold);
        for (int fix = 1; fix <= 6; ++fix)
            epoch(c.aheadMs);
        EXPECT_EQ(clock.sets.size(), c.corrects ? 1 : 0) << c.threshold << " " << c.aheadMs;
        EXPECT_EQ(keeper->correctionCount(), c.corrects ? 1 : 0) << c.threshold;
        clock.sets.clear();
    }
}

TEST_F(GpsKeeperTest, ARefusedCorrectionIsStillCounted)
{
    clock.allowed = false;
    openReceiver();
    for (int fix = 1; fix <= 7; ++fix)
        epoch(3000);
    // A refused set leaves the offset at 3 s, so the seventh fix tries again. The fake records
    // both tries and the keeper counts both.
    EXPECT_EQ(clock.sets.size(), 2);
    EXPECT_EQ(keeper->correctionCount(), 2);
}

TEST_F(GpsKeeperTest, ASentenceThatDoesNotParseChangesNothingAndNeverMovesTheClock)
{
    // Each claims a time 600 s ahead, after five good fixes.
    const QByteArray time = "170500.00", date = "141226";
    struct Case {
        QByteArray timeField, dateField, latitude, hemisphere, longitude;
    } cases[] = {
        {"1234", date, "4807.038", "N", "01131.000"},
        {time, "2208-1", "4807.038", "N", "01131.000"},
        {"+70500", date, "4807.038", "N", "01131.000"},
        {time, date, "", "N", "01131.000"},
        {time, date, "-3&.78467", "N", "01131.000"},
        {time, date, "4807.038", "", "01131.000"},
        {time, date, "4807.038", "N", "489e99"},
    };
    for (const Case& c : cases) {
        SetUp();
        // The sentences claim 17:05:00 on 14 Dec 2026, ten minutes past this clock.
        clock.current = QDateTime(QDate(2026, 12, 14), QTime(16, 55, 0), QTimeZone::utc());
        openReceiver();
        for (int fix = 1; fix <= 5; ++fix)
            epoch(0);
        // The rows are copied here, so the test can show that the bad sentence changed none of
        // them.
        const auto rows = view.rows;
        qvn::testing::TraceCapture trace;
        const QByteArray body = "GPRMC," + c.timeField + ",A," + c.latitude + ',' + c.hemisphere + ',' +
                                c.longitude + ",E,0.0,," + c.dateField + ",,,A";
        // The simulator wraps the body with '$' and a checksum, so the sentence fails in parsing,
        // as the expected trace line shows, and not at the checksum.
        receiverDevice->feed(sim::GpsReceiver::sentence(body));
        settle();
        EXPECT_TRUE(trace.lines.contains("Can not parse: \"$" + QString::fromLatin1(body) + '"')) << body.constData();
        EXPECT_EQ(view.rows, rows) << body.constData();
        EXPECT_EQ(keeper->fixCount(), 5) << body.constData();
        // Even an RMC that fails to parse resets the count of polls without RMC.
        EXPECT_EQ(keeper->ticksWithoutRmc(), 0);
        EXPECT_TRUE(clock.sets.isEmpty()) << body.constData();
        // The next good fix is the sixth.
        epoch(0);
        EXPECT_EQ(keeper->fixCount(), 6);
    }
}

TEST_F(GpsKeeperTest, OnlyRmcOfAnyTalkerCountsAndOnlyWithItsChecksum)
{
    openReceiver();
    const QDateTime utc = clock.now().toUTC();
    QByteArray gn = receiver.rmcBody(utc);
    // The same RMC as the receiver's but with talker "GN", which the keeper accepts.
    gn.replace(0, 2, "GN");
    QByteArray damaged = sim::GpsReceiver::sentence(receiver.rmcBody(utc.addSecs(600)));
    // Flipping the low bit of the checksum's second hex digit leaves the sentence well formed but
    // wrong.
    damaged[damaged.indexOf('*') + 2] ^= 1;
    qvn::testing::TraceCapture trace;
    // In order: an RMB and an RTE, which are not RMC; the damaged RMC; an RMC whose last five
    // bytes ("*", two digits and "\r\n") are cut and replaced by a bare "\r\n"; and the GN RMC at
    // the PC's time.
    receiverDevice->feed(sim::GpsReceiver::sentence("GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V") +
                         sim::GpsReceiver::sentence("GPRTE,2,1,c,0,PBRCPK,PBRTO,PTELGR,PPLAND") + damaged +
                         sim::GpsReceiver::sentence(receiver.rmcBody(utc.addSecs(600))).chopped(5) + "\r\n" +
                         sim::GpsReceiver::sentence(gn));
    settle();
    // Only the GN sentence made a fix; the two 600 s-ahead RMCs were rejected, so the GPS time row
    // shows the PC's time.
    EXPECT_EQ(keeper->fixCount(), 1);
    EXPECT_EQ(view.rows[gpsrow::GpsTime], FormatGpsTime(utc));
    EXPECT_EQ(view.rows[gpsrow::Latitude], QStringLiteral("48.11717"));
    EXPECT_EQ(trace.lines.filter("Bad checksum: ").size(), 1);
    EXPECT_EQ(trace.lines.filter("No checksum: ").size(), 1);
    // A receiver that sends only "$GNRMC" keeps its port.
    for (int i = 0; i < 10; ++i) {
        receiverDevice->feed(sim::GpsReceiver::sentence(gn));
        settle();
        keeper->PollGpsPort(QStringLiteral("COM7"));
    }
    // Each GN RMC resets the silence count, so ten polls cause no reopen.
    EXPECT_EQ(receiverDevice->openCount(), 1);
}
