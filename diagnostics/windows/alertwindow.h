#pragma once
// A small notification window at the bottom right of the screen: one HTML
// message, faded in and out, staying until it is hidden.

#include <QWidget>

class QLabel;
class QPropertyAnimation;

namespace qvn::caldera {

class AlertWindow : public QWidget {
    Q_OBJECT
public:
    explicit AlertWindow(QWidget* parent = nullptr);
    void showMessage(const QString& html);
    void hideAlert();
    QString message() const;

private:
    QLabel* text_;
    QPropertyAnimation* fade_;
};

}  // namespace qvn::caldera
