#pragma once
// Two small instruments of the COM port test window: a power button that
// shows and switches an output line, and a check LED that shows an input
// line. Both carry their caption beside the lamp.

#include <QAbstractButton>
#include <QWidget>

namespace qvn::caldera {

// A round push-on/push-off button with a lamp: lit green when on.
class PowerButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PowerButton(const QString& caption, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A lamp that is lit (green) or dark, with its caption.
class CheckLed : public QWidget {
    Q_OBJECT
public:
    explicit CheckLed(const QString& caption, QWidget* parent = nullptr);
    void setChecked(bool on);
    bool isChecked() const { return on_; }
    QString caption() const { return caption_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString caption_;
    bool on_ = false;
};

}  // namespace qvn::caldera
