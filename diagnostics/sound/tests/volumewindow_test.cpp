#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QMap>
#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "diagnostics/sound/volumewindow.h"
#include "platform/mixer/fakesoundmixer.h"
#include "testing/textfit.h"

namespace qvn::caldera {
namespace {

// Lets the mixer's answers (and the requests they lead to) arrive.
void answer()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::sendPostedEvents();
}

// The tick texts are painted, so the text-fit walk cannot see them: each
// must have the room of its text in the bar's font, beside the slider and
// inside the bar, on either side.
TEST(LevelBar, TickTextsHaveTheirWidthInTheBarsFont)
{
    for (const qvn::testing::FontCase& font : qvn::testing::fontCases()) {
        for (const bool left : {true, false}) {
            SCOPED_TRACE(std::string(font.name) + (left ? ", left" : ", right"));
            LevelBar bar(left);
            bar.setFont(font.font);
            bar.resize(bar.sizeHint().expandedTo(bar.minimumSizeHint()));
            bar.show();
            const QFontMetrics fm(font.font);
            for (const int percent : {0, 50, 100}) {
                SCOPED_TRACE(percent);
                const QString text = QString::number(percent) + QLatin1Char('%');
                const QRect rect = bar.tickLabelRect(percent);
                EXPECT_GE(rect.width(), fm.horizontalAdvance(text));
                EXPECT_GE(rect.left(), 0);
                EXPECT_LE(rect.right(), bar.width() - 1);
                EXPECT_FALSE(rect.intersects(bar.slider()->geometry()));
                // The line may reach past the bar's ends; the digits may not.
                const int baseline = rect.top() + (rect.height() - fm.height()) / 2 + fm.ascent();
                const QRect ink = fm.tightBoundingRect(text).translated(0, baseline);
                EXPECT_GE(ink.top(), 0);
                EXPECT_LE(ink.bottom(), bar.height() - 1);
            }
        }
    }
}

TEST(PickMixerLine, LongestPrefixThenRunOfContainingLines)
{
    struct Case {
        const char* device;
        QStringList lines;
        int chosen;
    } cases[] = {
        {"Speakers (USB Audio CODEC )",
         {"Speakers (High Definition Audio)", "Speakers (USB Audio CODEC )"}, 1},
        // No line starts with U; the run of lines containing it stops at the third.
        {"USB Audio CODEC",
         {"Speakers (USB Audio CODEC )", "Headphones (USB Audio CODEC )", "Line Out (HD Audio)", "Digital (USB)"}, 1},
        // The first character is in no line at all: the first line.
        {"Zed", {"Speakers (HDA)", "Line (Zed)"}, 0},
        // Equal prefixes: the first of them.
        {"Speakers X", {"Speakers A", "Speakers B"}, 0},
        // Case-sensitive: "speakers" shares no prefix with "Speakers"; both
        // top lines contain an "s".
        {"speakers", {"Phones", "Speakers", "Line"}, 1},
        {"Speakers", {}, -1},
        // A unit's row carries its model name; the sound server describes the
        // unit's lines by the card name the shipped udev rule gives, cut to 31.
        {"Linkvaro-Vantor", {"Built-in Audio Analog Stereo", "Linkvaro-Vantor MAIN/SUB Analog"}, 1},
        {"Linkvaro-Vexlo Sound", {"Linkvaro-Vantor MAIN/SUB Analog", "Linkvaro-Vexlo Sound Analog Ste"}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickMixerLine(c.lines, QString::fromLatin1(c.device)), c.chosen) << c.device;
}

TEST(MixerLevels, PercentOfTheRangeRoundedHalfToEven)
{
    FakeSoundMixer mixer;
    mixer.add(QStringLiteral("Speakers"), false, 0, {0, 65535});
    mixer.add(QStringLiteral("Line"), false, 0, {-10, 90});
    const MixerLineInfo out = mixer.line(QStringLiteral("Speakers"), false)->info;
    SetMixerLevel(mixer, out.mixer, out.control, 50);
    EXPECT_EQ(mixer.writes.last().second, 32768);  // 32767.5 to the even neighbour
    SetMixerLevel(mixer, out.mixer, out.control, 70);
    EXPECT_EQ(mixer.writes.last().second, 45874);  // 45874.5
    auto& odd = *mixer.line(QStringLiteral("Line"), false);
    SetMixerLevel(mixer, odd.info.mixer, odd.info.control, 25);
    EXPECT_EQ(mixer.writes.last().second, 15);
    odd.value = 40;
    EXPECT_EQ(GetMixerLevel(mixer, odd.info.mixer, odd.info.control), 50);
    odd.range = {5, 5};  // an empty range reads as 0
    EXPECT_EQ(GetMixerLevel(mixer, odd.info.mixer, odd.info.control), 0);
    EXPECT_EQ(GetMixerLevel(mixer, 9, 9), 0);
}

TEST(ListMixerLines, KindsAndLinesWithoutControls)
{
    FakeSoundMixer mixer;
    mixer.add(QStringLiteral("Speakers"), false);
    mixer.add(QStringLiteral("Microphone"), true);
    mixer.add(QStringLiteral("No control"), false).hasControl = false;
    mixer.add(QStringLiteral("Line Out"), false);
    EXPECT_EQ(MixerLineNames(mixer, QLatin1Char('O')), (QStringList{"Speakers", "Line Out"}));
    EXPECT_EQ(MixerLineNames(mixer, QLatin1Char('S')), (QStringList{"Speakers", "Line Out"}));
    EXPECT_EQ(MixerLineNames(mixer, QLatin1Char('I')), (QStringList{"Microphone"}));
}

class VolumeWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VolumeFormReady = false;
        InputLevelPending = OutputLevelPending = false;
        LevelTickCount = 0;
        mixer.add(QStringLiteral("Microphone (HDA)"), true, 0);
        mixer.add(QStringLiteral("Microphone (USB Audio CODEC )"), true, 19661);
        mixer.add(QStringLiteral("Speakers (High Definition Audio)"), false, 0);
        mixer.add(QStringLiteral("Speakers (USB Audio CODEC )"), false, 52428);
        in = mixer.line(QStringLiteral("Microphone (USB Audio CODEC )"), true);
        out = mixer.line(QStringLiteral("Speakers (USB Audio CODEC )"), false);
        mixer.defaults[false] = out->info.id;
        mixer.defaults[true] = mixer.line(QStringLiteral("Microphone (HDA)"), true)->info.id;
    }
    FakeSoundMixer mixer;
    FakeSoundMixer::Line* in = nullptr;
    FakeSoundMixer::Line* out = nullptr;
};

TEST_F(VolumeWindowTest, PicksTheDeviceLinesAndShowsTheirLevelsAndDefaults)
{
    VolumeWindow form(mixer);
    form.Prepare(QStringLiteral("Speakers (USB Audio CODEC )"));
    EXPECT_FALSE(VolumeFormReady);  // the lines come as an answer
    answer();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Volume"));
    EXPECT_EQ(form.size(), QSize(356, 340));
    EXPECT_EQ(form.outcombo->currentText(), QStringLiteral("Speakers (USB Audio CODEC )"));
    EXPECT_EQ(form.volumeout->value(), 80);
    // The input side: no input line starts with "S"; neither contains it, so the first.
    EXPECT_EQ(form.incombo->currentIndex(), 0);
    EXPECT_TRUE(VolumeFormReady);
    EXPECT_FALSE(InputLevelPending || OutputLevelPending);  // reading the levels writes nothing
    EXPECT_FALSE(form.outdeflab->isHidden());
    EXPECT_TRUE(form.outdefbut->isHidden());
    EXPECT_FALSE(form.indeflab->isHidden());

    // Another input line: its level, and "Make Default" because it is not the default.
    form.incombo->setCurrentIndex(1);
    answer();
    EXPECT_EQ(form.volumein->value(), 30);
    EXPECT_TRUE(form.indeflab->isHidden());
    EXPECT_FALSE(form.indefbut->isHidden());
    form.indefbut->click();
    answer();
    EXPECT_EQ(mixer.defaults[true], in->info.id);
    EXPECT_FALSE(form.indeflab->isHidden());
    EXPECT_TRUE(mixer.writes.isEmpty());
    EXPECT_TRUE(form.statuslab->isHidden());
}

TEST_F(VolumeWindowTest, WritesOneMovedLevelATickInputFirstAndFollowsOtherPrograms)
{
    VolumeWindow form(mixer);
    form.levelTimer->stop();
    form.Prepare(QStringLiteral("Microphone (USB Audio CODEC )"));
    answer();
    ASSERT_EQ(form.incombo->currentIndex(), 1);
    // No output line starts with or contains "M": the first one; pick the other.
    ASSERT_EQ(form.outcombo->currentIndex(), 0);
    form.outcombo->setCurrentIndex(1);
    answer();
    EXPECT_EQ(form.volumeout->value(), 80);
    form.volumein->setValue(70);
    form.volumeout->setValue(10);
    form.Timer1Timer();
    answer();
    ASSERT_EQ(mixer.writes.size(), 1);
    EXPECT_EQ(mixer.writes[0], qMakePair(in->info.control, qint64(45874)));
    form.Timer1Timer();
    answer();
    ASSERT_EQ(mixer.writes.size(), 2);
    EXPECT_EQ(mixer.writes[1].first, out->info.control);
    EXPECT_EQ(out->value, 6554);  // 6553.5 to the even neighbour

    // Another program changes the output level: the bar follows within four idle ticks.
    out->value = 65535;
    for (int i = 0; i < 4; ++i)
        form.Timer1Timer();
    answer();
    EXPECT_EQ(form.volumeout->value(), 100);
    EXPECT_EQ(mixer.writes.size(), 2);  // following a change writes nothing back
}

// No lines of a kind: the bar is hidden and no line is marked the default,
// whatever default is stored (an empty list is no device); "Make Default"
// shows and has nothing to act on.
TEST_F(VolumeWindowTest, NoLinesOfAKindHidesTheBarAndMarksNoDefault)
{
    for (const char* stored : {"", "elsewhere"}) {
        FakeSoundMixer empty;
        empty.add(QStringLiteral("Speakers"), false, 0);
        empty.defaults[true] = QString::fromLatin1(stored);
        VolumeWindow form(empty);
        form.Prepare(QStringLiteral("Speakers"));
        answer();
        EXPECT_EQ(form.incombo->count(), 0);
        EXPECT_TRUE(form.volumein->isHidden());
        EXPECT_EQ(form.GetSelectedLevel(QLatin1Char('I')), 0);
        EXPECT_TRUE(form.indeflab->isHidden()) << stored;
        EXPECT_FALSE(form.indefbut->isHidden());
        EXPECT_FALSE(form.indefbut->isEnabled());
        form.SetSelectedLevel(QLatin1Char('I'), 50);
        form.indefbut->click();
        answer();
        EXPECT_TRUE(empty.writes.isEmpty());
        EXPECT_EQ(empty.defaults[true], QString::fromLatin1(stored));
    }
}

// No sound server when the window opens: both lists are empty, neither has
// a default mark, and the window says why in the mixer's words; when the
// server comes, the lists fill.
TEST_F(VolumeWindowTest, NoServerSaysSoAndFillsWhenItComes)
{
    mixer.setServerError(QStringLiteral("No sound server: Connection refused"));
    VolumeWindow form(mixer);
    form.Prepare(QStringLiteral("Speakers (USB Audio CODEC )"));
    answer();
    EXPECT_EQ(form.incombo->count(), 0);
    EXPECT_EQ(form.outcombo->count(), 0);
    EXPECT_TRUE(form.indeflab->isHidden());
    EXPECT_TRUE(form.outdeflab->isHidden());
    EXPECT_FALSE(form.statuslab->isHidden());
    EXPECT_EQ(form.statuslab->text(), QStringLiteral("No sound server: Connection refused"));

    mixer.setServerError({});
    answer();
    EXPECT_EQ(form.outcombo->currentText(), QStringLiteral("Speakers (USB Audio CODEC )"));
    EXPECT_EQ(form.volumeout->value(), 80);
    EXPECT_FALSE(form.outdeflab->isHidden());
    EXPECT_TRUE(form.statuslab->isHidden());
}

// A server that stops answering: a read that failed for it stops the
// polling (no read asked while one is out, none after the failure) until
// the mixer says the server answers again.
TEST_F(VolumeWindowTest, AFrozenServerStopsThePollingUntilItAnswers)
{
    VolumeWindow form(mixer);
    form.levelTimer->stop();
    form.Prepare(QStringLiteral("Speakers (USB Audio CODEC )"));
    answer();
    mixer.frozen = true;
    const int before = mixer.valueReads;
    for (int i = 0; i < 8; ++i)
        form.Timer1Timer();
    answer();
    EXPECT_EQ(mixer.valueReads, before + 2);  // one a side, then nothing while they are out
    EXPECT_EQ(mixer.heldAnswers(), 2);

    // The reads fail (the mixer's deadline passed): no more reads.
    mixer.setServerError(QStringLiteral("The sound server does not answer"));
    mixer.thaw();
    answer();
    EXPECT_FALSE(form.model->polling());
    EXPECT_EQ(form.statuslab->text(), QStringLiteral("The sound server does not answer"));
    for (int i = 0; i < 8; ++i)
        form.Timer1Timer();
    answer();
    EXPECT_EQ(mixer.valueReads, before + 2);

    // It answers again: the levels are read, and the polling goes on.
    out->value = 0;
    mixer.setServerError({});
    answer();
    EXPECT_TRUE(form.model->polling());
    EXPECT_EQ(form.volumeout->value(), 0);
    EXPECT_TRUE(form.statuslab->isHidden());
    const int after = mixer.valueReads;
    for (int i = 0; i < 4; ++i)
        form.Timer1Timer();
    answer();
    EXPECT_GT(mixer.valueReads, after);
}

// Lines that come and go (a server that came back with its devices in
// another order, a sink unloaded): the lists are read again, each keeps its
// line by identity, and levels go to that line.
TEST_F(VolumeWindowTest, ListsAreReadAgainAndKeepTheirLinesByIdentity)
{
    VolumeWindow form(mixer);
    form.levelTimer->stop();
    form.Prepare(QStringLiteral("Speakers (USB Audio CODEC )"));
    answer();
    ASSERT_EQ(form.outcombo->currentIndex(), 1);
    const QString chosen = out->info.id;

    // A line comes, the one above the chosen one goes: the chosen line is
    // now the second of the list, found by its identity.
    const QString gone = mixer.line(QStringLiteral("Speakers (High Definition Audio)"), false)->info.id;
    const QString firstId = mixer.add(QStringLiteral("QVN-Test-Output"), false, 0).info.id;
    mixer.remove(gone);
    mixer.tellLinesChanged();
    answer();
    ASSERT_EQ(form.outcombo->count(), 2);
    EXPECT_EQ(form.outcombo->currentIndex(), 0);
    EXPECT_EQ(form.outcombo->currentText(), QStringLiteral("Speakers (USB Audio CODEC )"));
    form.volumeout->setValue(50);
    form.Timer1Timer();
    form.Timer1Timer();
    answer();
    ASSERT_EQ(mixer.writes.size(), 1);
    EXPECT_EQ(mixer.writes[0].first, mixer.line(chosen, false)->info.control);
    EXPECT_EQ(mixer.line(firstId, false)->value, 0);

    // The chosen line goes: no line is chosen in its place.
    mixer.remove(chosen);
    mixer.tellLinesChanged();
    answer();
    EXPECT_EQ(form.outcombo->count(), 1);
    EXPECT_EQ(form.outcombo->currentIndex(), -1);
    EXPECT_TRUE(form.volumeout->isHidden());
}

// The wanted line of a side (the device's, or the one the user picked) is
// missing for a while: the sound server restarts and brings its devices back
// one at a time, another first, or the device is unplugged and plugged in
// again. Meanwhile the side chooses nothing, reads and writes no level and
// makes no line the default; the list that holds the line again chooses it.
TEST(VolumeWindowLinesBack, AMissingWantedLineIsChosenAgainWhenItIsBackAndNoOtherIsTouched)
{
    struct Case {
        const char* name;
        const char* device;       // the window's device
        QChar kind;               // the side looked at
        const char* picked;       // the line the user picks first; nullptr: the device's
        const char* wanted;       // the side's wanted line
        bool restart;             // the server restarts; else the line is unplugged
    } cases[] = {
        {"output, server restarted", "Speakers (USB Audio CODEC )", 'S', nullptr, "Speakers (USB Audio CODEC )", true},
        {"input, server restarted", "Microphone (USB Audio CODEC )", 'I', nullptr, "Microphone (USB Audio CODEC )", true},
        {"output, unplugged", "Speakers (USB Audio CODEC )", 'S', nullptr, "Speakers (USB Audio CODEC )", false},
        {"the user's pick, server restarted", "Speakers (USB Audio CODEC )", 'S', "Speakers (High Definition Audio)",
         "Speakers (High Definition Audio)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSoundMixer m;
        m.add(QStringLiteral("Microphone (HDA)"), true, 0);
        m.add(QStringLiteral("Microphone (USB Audio CODEC )"), true, 19661);
        m.add(QStringLiteral("Speakers (High Definition Audio)"), false, 13107);
        m.add(QStringLiteral("Speakers (USB Audio CODEC )"), false, 52428);
        m.add(QStringLiteral("Line Out (HD Audio)"), false, 65535);
        m.defaults[false] = m.line(QStringLiteral("Line Out (HD Audio)"), false)->info.id;
        const bool input = c.kind == QLatin1Char('I');
        VolumeWindow form(m);
        form.levelTimer->stop();
        QComboBox* combo = input ? form.incombo : form.outcombo;
        LevelBar* bar = input ? form.volumein : form.volumeout;
        QPushButton* makeDefault = input ? form.indefbut : form.outdefbut;
        form.Prepare(QString::fromLatin1(c.device));
        answer();
        if (c.picked) {
            combo->setCurrentIndex(combo->findText(QString::fromLatin1(c.picked)));
            answer();
        }
        InputLevelPending = OutputLevelPending = false;
        const QString wanted = QString::fromLatin1(c.wanted);
        ASSERT_EQ(combo->currentText(), wanted);
        const QString wantedId = m.line(wanted, input)->info.id;
        const auto defaults = m.defaults;
        QMap<QString, qint64> values;  // of every line, by identity
        for (const MixerLineInfo& l : m.lines())
            values[l.id] = m.line(l.id, l.input)->value;

        // The lines come back in another order, the wanted one last, and the
        // window lists them while it is missing.
        QList<FakeSoundMixer::Line> gone;
        if (c.restart) {
            gone = m.stopServer(QStringLiteral("Connection terminated"));
            answer();
            std::reverse(gone.begin(), gone.end());
            for (const FakeSoundMixer::Line& l : std::as_const(gone))
                if (l.info.id != wantedId)
                    m.bringBack(l);
        } else {
            gone = {*m.line(wantedId, input)};
            m.remove(wantedId);
            m.tellLinesChanged();
        }
        answer();
        EXPECT_EQ(combo->count(), int(MixerLinesOfKind(m.lines(), c.kind).size()));
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_TRUE(bar->isHidden());
        EXPECT_FALSE(makeDefault->isEnabled());
        EXPECT_EQ(form.GetSelectedLevel(c.kind), 0);
        EXPECT_TRUE(form.statuslab->isHidden());
        bar->setValue(10);
        form.Timer1Timer();
        form.Timer1Timer();
        input ? form.indefbutClick() : form.outdefbutClick();
        answer();
        EXPECT_TRUE(m.writes.isEmpty());
        EXPECT_EQ(m.defaults, defaults);

        // The wanted line is back: chosen again, its level read, and a moved
        // bar sets it and no other line.
        for (const FakeSoundMixer::Line& l : std::as_const(gone))
            if (l.info.id == wantedId)
                m.bringBack(l);
        answer();
        EXPECT_EQ(combo->currentText(), wanted);
        EXPECT_FALSE(bar->isHidden());
        EXPECT_EQ(bar->value(), MixerPercentOfValue(m.line(wantedId, input)->range, values[wantedId]));
        bar->setValue(40);
        form.Timer1Timer();
        answer();
        ASSERT_EQ(m.writes.size(), 1);
        EXPECT_EQ(m.writes[0].first, m.line(wantedId, input)->info.control);
        for (const MixerLineInfo& l : m.lines()) {
            if (l.id != wantedId) {
                EXPECT_EQ(m.line(l.id, l.input)->value, values[l.id]) << l.device.toStdString();
            }
        }
    }
}

// Two outputs whose names are alike to the 31 characters a line shows: the
// one chosen in the list is the one made default and whose level is set.
TEST(VolumeWindowAlikeNames, DefaultAndLevelGoToTheChosenLine)
{
    const QString cut = QStringLiteral("Built-in Audio Digital Stereo (");
    FakeSoundMixer mixer;
    mixer.add(cut, false, 0, {0, 65536}, QStringLiteral("hdmi2"));
    mixer.add(cut, false, 0, {0, 65536}, QStringLiteral("hdmi3"));
    mixer.defaults[false] = QStringLiteral("hdmi2");
    VolumeWindow form(mixer);
    form.levelTimer->stop();
    form.Prepare(QStringLiteral("Built-in Audio Digital Stereo (HDMI 3)"));
    answer();
    ASSERT_EQ(form.outcombo->currentIndex(), 0);  // equal names: the first
    EXPECT_FALSE(form.outdeflab->isHidden());

    form.outcombo->setCurrentIndex(1);
    answer();
    EXPECT_TRUE(form.outdeflab->isHidden());  // HDMI 3 is not the default, though its name reads the same
    form.outdefbut->click();
    answer();
    EXPECT_EQ(mixer.defaults[false], QStringLiteral("hdmi3"));
    EXPECT_FALSE(form.outdeflab->isHidden());
    form.volumeout->setValue(50);
    form.Timer1Timer();
    answer();
    ASSERT_EQ(mixer.writes.size(), 1);
    EXPECT_EQ(mixer.writes[0].first, mixer.line(QStringLiteral("hdmi3"), false)->info.control);

    form.outcombo->setCurrentIndex(0);
    answer();
    EXPECT_TRUE(form.outdeflab->isHidden());
    EXPECT_FALSE(form.outdefbut->isHidden());
}

}  // namespace
}  // namespace qvn::caldera
