/*
 * Fills the main window's feature hooks with closures for saving the report, sending the survey
 * report and downloading the GPS port driver. The two network hooks do nothing when the platform
 * has no HTTP transport. Each closure holds main and platform by reference, so both must outlive
 * the hooks. The driver download gets an alert service whose show and hide go to the main window's
 * alert window.
 */
#include "diagnostics/report/wirereport.h"

#include "diagnostics/mainwindow.h"
#include "diagnostics/refresh.h"
#include "diagnostics/report/report.h"
#include "common/folders.h"
#include "diagnostics/windows/alertwindow.h"
#include "diagnostics/windows/reportemaildialog.h"
#include "platform/bundle.h"

namespace qvn::caldera {

void WireReport(MainWindow& main, Platform& platform)
{
    MainWindowFeatures& f = main.features();
    // The settings are read afresh for each use, so a change to the file
    // counts without a restart.
    auto settings = [] { return WebSettings(); };

    f.saveReport = [&main, &platform] { SaveReport(*platform.dialogs, &main, ReportLines); };

    f.sendSurveyReport = [&main, &platform, settings] {
        if (!platform.http)
            return;
        SendSurveyReport(
            *platform.http, settings(), ReportLines,
            [](QString& address, QString& comment, const QString& report) {
                return AskEmailDetails(address, comment, report);
            },
            *platform.dialogs, &main);
    };

    f.installGpsPortDriver = [&main, &platform, settings] {
        if (!platform.http)
            return;
        AlertService alert;
        alert.show = [&main](const QString& html) { main.alertWindow->showMessage(html); };
        alert.hide = [&main] { main.alertWindow->hideAlert(); };
        InstallGpsPortDriver(*platform.http, settings(), GetMakerDataFolder(), *platform.launcher,
                             *platform.dialogs, alert, &main);
    };
    // The refresh is given the same driver-download closure as the utility window's hook, so both
    // paths run one routine.
    f.refresh.installGpsPortDriver = f.installGpsPortDriver;
}

}  // namespace qvn::caldera
