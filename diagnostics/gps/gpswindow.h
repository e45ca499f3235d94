#pragma once
// The "GPS" window: monitoring switch, status, the grid of GPS time, PC
// time, difference, corrections and position, and the "View on map"
// picture. The work is done by GpsTimeKeeper; the window only shows it.

#include <QWidget>
#include <functional>
#include <memory>

#include "diagnostics/gps/gpskeeper.h"

class QCheckBox;
class QLabel;
class QTableWidget;
class QToolButton;

namespace qvn {
struct Platform;
class SerialPort;
}  // namespace qvn

namespace qvn::caldera {

// The web search service that "View on map" opens when no other host is set.
inline constexpr char DefaultMapSearchHost[] = "www.google.com";
// The search address on the host (the default one when empty) for a
// position given as the latitude and longitude texts of the grid, each
// percent-encoded.
QString MapSearchUrl(const QString& host, const QString& latitude, const QString& longitude);

class GpsWindow : public QWidget, public GpsView {
    Q_OBJECT
public:
    // savedMonitoring: the main window's saved GPS setting, which
    // "Enable GPS monitoring" takes at creation.
    GpsWindow(Platform& platform, SerialPort& port, bool savedMonitoring, QWidget* parent = nullptr);
    ~GpsWindow() override;

    GpsTimeKeeper& keeper() { return *keeper_; }

    // The host of the map search, asked at every click (the main window's
    // wiring reads the setting); unset or empty: the default host.
    std::function<QString()> mapSearchHost;

    // GpsView
    bool monitoringEnabled() const override;
    QString thresholdText() const override;
    void setStatus(const QString& text, GpsStatusColour colour) override;
    void setRow(int row, const QString& value) override;
    QString row(int row) const override;

    // Handlers
    void FormCreate();
    // Grows the window and its grid to what their texts need.
    void fitToTexts();
    void GPS_enabledClick();
    // The edit mask of a cell: two digits, a point and three digits for the
    // threshold cell (Qt's notation: "9" is a required digit).
    QString GRIDGetEditMask(int col, int row) const;
    // Only the threshold row can be selected, so only its value is edited.
    bool GRIDSelectCell(int col, int row) const;
    void AdvGDIPPicture1Click();

    QCheckBox* GPS_enabled;
    QLabel* status;
    QTableWidget* GRID;
    QToolButton* mapButton;

private:
    Platform& platform_;
    bool savedMonitoring_;
    std::unique_ptr<GpsTimeKeeper> keeper_;
};

}  // namespace qvn::caldera
