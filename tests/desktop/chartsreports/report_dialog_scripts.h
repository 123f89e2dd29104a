#pragma once

// Scripts of the child dialogs that the report editor opens: the hosts list in pick
// mode, the query editor and the parameter dialog. Each returns a handler for
// TScriptedUi::dialogs.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <functional>

#include "desktop/chartsreports/dialogs/chart_qry_dlg.h"
#include "desktop/chartsreports/dialogs/rep_parm_prop_dlg.h"
#include "desktop/chartsreports/hosts/report_hosts_dlg.h"

namespace qorv::testing {

// The hosts list picks the host of this name with a double click.
inline std::function<int(QDialog&)> PickReportHostNamed(const QString& name) {
    return [name](QDialog& shown) {
        auto& list = dynamic_cast<TReportHostsDlg&>(shown);
        for (int row = 0; row < list.hostGrid->topLevelItemCount(); ++row) {
            if (list.hostGrid->topLevelItem(row)->text(0) == name) {
                list.hostGrid->setCurrentItem(list.hostGrid->topLevelItem(row));
            }
        }
        list.hostGridDblClick();
        return list.result();
    };
}

// The query editor gets this name, text and CSV-only choice, then OK.
inline std::function<int(QDialog&)> WriteReportQuery(const QString& name, const QString& sql, bool csvOnly) {
    return [name, sql, csvOnly](QDialog& shown) {
        auto& editor = dynamic_cast<TChartQryDlg&>(shown);
        editor.nameEdit->setText(name);
        editor.qryEdit->setPlainText(sql);
        editor.CSVonlyCB->setChecked(csvOnly);
        editor.OkBtnClick();
        return editor.result();
    };
}

// The parameter dialog gets this name, type (as the list shows it) and value, then OK.
inline std::function<int(QDialog&)> WriteReportParameter(const QString& name, const QString& type,
                                                         const QString& value) {
    return [name, type, value](QDialog& shown) {
        auto& dialog = dynamic_cast<TRepParmPropDlg&>(shown);
        dialog.nameEdit->setText(name);
        dialog.typeBox->setCurrentText(type);
        dialog.valueEdit->setText(value);
        dialog.OkBtnClick();
        return dialog.result();
    };
}

}  // namespace qorv::testing
