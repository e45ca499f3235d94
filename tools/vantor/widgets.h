#pragma once
// Small controls of VANTOR's windows: an On/Off slider switch and a check
// label (a choice of a radio group, or a switch whose text follows its state).

#include <QAbstractButton>
#include <QCheckBox>
#include <QString>

namespace qvn::vantor {

// A slider switch with a caption for each state ("On"/"Off", "High"/"Low").
// Only the user's clicks emit clicked(); setChecked() from code does not.
class SliderSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SliderSwitch(QWidget* parent = nullptr, QString onText = QStringLiteral("On"),
                          QString offText = QStringLiteral("Off"));
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString on_, off_;
};

// A check label: its text is checkedText while checked, else uncheckedText.
// Tag encodes a radio choice: group = Tag mod 10, value = Tag div 10.
class CheckLabel : public QCheckBox {
    Q_OBJECT
public:
    CheckLabel(const QString& checkedText, const QString& uncheckedText, int tag,
               QWidget* parent = nullptr);
    int Tag = 0;
    int group() const { return Tag % 10; }
    int value() const { return Tag / 10; }

protected:
    // The text follows the state however it was set, signals blocked or not.
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void updateText() { setText(isChecked() ? checkedText_ : uncheckedText_); }
    QString checkedText_, uncheckedText_;
};

}  // namespace qvn::vantor
