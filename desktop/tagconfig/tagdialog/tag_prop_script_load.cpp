// The tag dialog's ready-made scripts: the script and the inputs it needs, which the
// user links to tags through the report tag selector.
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "datastore/common/report_parameter.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/tagdialog/calc_fun_dlg.h"
#include "desktop/tagconfig/tagdialog/script_templates.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"

// Lets the user choose a script, link its inputs to tags and then see the data it would run on.
// LoadCalculationScript does the main work and is shared with CalcTagBoxClick: it takes a template
// or an archive, offers the needed inputs for linking and rewrites inputGrid if the user accepts.
// The script itself is returned, and the caller puts it in the memo. BuildInputData comes last
// because it reads the rows of inputGrid.
void TTagPropDlg::LoadScriptBtnClick() {
    int position = -1;
    TCalcFunDlg chooser(this, &position);
    DialogRunner().Exec(chooser);
    if (position < 0) {
        return;
    }
    bool loaded = true;
    const QString script = LoadCalculationScript(position, &loaded);
    // A cancelled file dialog or an archive without a script keeps the script at hand.
    if (loaded) {
        ScriptMemo->setPlainText(script);
    }
    BuildInputData();
}

// An empty result alone does not tell a failed import from an empty script, so the optional loaded
// flag does. It turns false only when the archive gave nothing; cancelling the linking still
// returns the script and keeps the old inputs.
QString TTagPropDlg::LoadCalculationScript(int position, bool* loaded) {
    if (loaded) {
        *loaded = true;
    }
    TScriptTemplate chosen = ScriptTemplateAt(position);
    if (position == kScriptFromArchive && !ImportScriptArchive(&chosen)) {
        if (loaded) {
            *loaded = false;
        }
        return QString();
    }
    // Owns the parameters, while the list below holds bare pointers to them for the dialog. Both
    // live until this method returns.
    std::vector<std::unique_ptr<TReportParameter>> owned;
    QList<TReportParameter*> parameters;
    for (const auto& [name, description] : chosen.inputs) {
        owned.push_back(std::make_unique<TReportParameter>(name, TReportParameter::ptInteger, QString(), description,
                                                           true));
        parameters << owned.back().get();
    }
    if (parameters.isEmpty()) {
        return chosen.script;
    }
    // Existing inputs are offered by position and not by name: with three parameters and two rows,
    // the third starts unlinked.
    for (int row = 0; row < parameters.size() && row < inputGrid->topLevelItemCount(); ++row) {
        parameters[row]->Value = inputGrid->topLevelItem(row)->text(0);
        parameters[row]->LinkedTagName = inputGrid->topLevelItem(row)->text(2);
    }
    TDialogRequest request;
    request.owner = this;
    request.database = connection;
    request.navTree = locationTree;
    request.locationId = locationId;
    request.parameters = &parameters;
    // Keeps the tag from being picked as its own input.
    request.filter = QStringLiteral("TAGID <> %1").arg(tagId);
    request.flag = false;
    request.caption = QStringLiteral("Link calculation parameters to tags");
    if (DesktopDialogs().Show(QStringLiteral("TReportTagSelectorDlg"), request) != QDialog::Accepted) {
        return chosen.script;
    }
    // Cleared only once the user has accepted; the new rows are built from the parameters.
    inputGrid->clear();
    for (const TReportParameter* parameter : parameters) {
        bool isNumber = false;
        // A parameter left without a tag gives no positive number and so adds no row.
        const int id = parameter->Value.toInt(&isNumber);
        QStringList texts;
        int type = 0;
        // A tag that is gone (or cannot be read) adds no row.
        if (isNumber && id > 0 && ReadPickedTag(id, &texts, &type)) {
            auto* row = new QTreeWidgetItem(inputGrid, texts);
            row->setData(0, Qt::UserRole, type);
        }
    }
    inputGridChange();
    return chosen.script;
}
