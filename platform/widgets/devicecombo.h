#pragma once
// A drop-down list of device names. A name longer than the box shows with
// its middle left out, so the end that tells devices apart ("(COM5)",
// "MAIN"/"SUB") stays in view; the whole name is the item's tool tip (also
// shown over the closed box), and the open list is as wide as its longest
// name. Item texts, indexes and signals are those of a plain QComboBox.

#include <QComboBox>

namespace qvn {

class DeviceCombo : public QComboBox {
    Q_OBJECT
public:
    explicit DeviceCombo(QWidget* parent = nullptr);

    // The current text as the closed box shows it (shortened in the middle
    // when the box is too narrow for it).
    QString shownText() const;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void tipItems(int first, int last);
};

// The width the open list of a combo box needs to show its longest item whole.
int widestItemWidth(const QComboBox* combo);

}  // namespace qvn
