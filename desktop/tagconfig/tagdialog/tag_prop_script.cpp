// The tag dialog's calculation script: the input data it runs on and its test run.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <exception>
#include <memory>

#include "datastore/common/date_time.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/values/calculated_tags_inputs.h"
#include "datastore/values/calculated_tags_script.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_save_durations.h"

namespace {

// Returns null when no tag has this id, and the caller then leaves the input out. Exceptions from
// the query pass through to BuildInputData, which shows their text.
std::shared_ptr<TInputTag> TagScriptReadInput(TVardelDatabase* connection, int id) {
    TADOQuery query(connection);
    query.SetSQL(QStringLiteral("SELECT TAGS.TAGID, TAGS.TAGTYPE, TAGS.TAGCODE, TAGS.MINRANGE, TAGS.LOLOLIM, "
                                "TAGS.LOLIM, TAGS.TARGET, TAGS.HILIM, TAGS.HIHILIM, TAGS.MAXRANGE  FROM Tags WHERE "
                                "TAGS.TAGID=") +
                 QString::number(id));
    query.Open();
    if (query.IsEmpty()) {
        return nullptr;
    }
    auto input = std::make_shared<TInputTag>();
    const auto number = [&query](const char* column) { return query.FieldByName(QLatin1String(column))->AsFloat(); };
    input->TagId = id;
    input->TagType = query.FieldByName(QStringLiteral("TAGTYPE"))->AsInteger();
    input->TagCode = query.FieldByName(QStringLiteral("TAGCODE"))->AsString();
    input->MinRange = number("MINRANGE");
    input->LoLoLim = number("LOLOLIM");
    input->LoLim = number("LOLIM");
    input->Target = number("TARGET");
    input->HiLim = number("HILIM");
    input->HiHiLim = number("HIHILIM");
    input->MaxRange = number("MAXRANGE");
    return input;
}

// Judges the stored type and not whether a conversion would work: the text "12" is no number here,
// and neither is a bool.
bool TagScriptIsNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Float:
        case QMetaType::Double:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Turns the linked tags into the text that the script runs on and puts it in ArrayMemo. Rows
// without a valid id and tags that no longer exist are skipped, the rest keep the grid's order.
// Each failure is shown here, so callers may ignore the result.
bool TTagPropDlg::BuildInputData() {
    TInputTagList inputs;
    try {
        for (int row = 0; row < inputGrid->topLevelItemCount(); ++row) {
            const int id = inputGrid->topLevelItem(row)->text(0).toInt();
            if (id < 1) {
                continue;
            }
            if (std::shared_ptr<TInputTag> input = TagScriptReadInput(connection, id)) {
                inputs.push_back(std::move(input));
            }
        }
    } catch (const std::exception& failure) {
        Prompt().ShowMessage(this, QString::fromUtf8(failure.what()));
        return false;
    }
    // Without a window both stay 0 and the range shrinks to the present moment; a period of 0.5
    // would start it at now - 0.5.
    double period = 0;
    int mode = 0;
    if (CalcWindowBox->isChecked()) {
        period = TagSaveDurations::DaysAndTimeValue(CalcWindowEdit->text());
        mode = AggregationMode();
    }
    // Read once, so that both ends of the range come from the same moment.
    const TDateTime now = Now();
    QString inputData;
    if (!CollectInputData(connection, inputs, now - period, now, mode, MedianSpanSpin->value(), inputData, false)) {
        Prompt().ShowMessage(this, connection->LastError);
        return false;
    }
    ArrayMemo->setPlainText(inputData);
    // The text needs at least one line for each input read: three inputs with two lines bring the
    // message. The text stays in the memo either way.
    if (ArrayMemo->document()->lineCount() < static_cast<int>(inputs.size())) {
        Prompt().ShowMessage(this, QStringLiteral("aInputData is incomplete!"));
        return false;
    }
    return true;
}

// Runs on the text now in ArrayMemo and does not collect the data again. A failed run leaves the
// former result in place, while a result that is no number clears it.
void TTagPropDlg::ScriptBtnClick() {
    QVariant result;
    if (!RunCalculationScript(connection, ArrayMemo->toPlainText(), ScriptMemo->toPlainText(), result)) {
        Prompt().ShowMessage(this, connection->LastError);
        return;
    }
    // Fifteen digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
    resultEdit->setText(TagScriptIsNumber(result) ? QString::number(result.toDouble(), 'g', 15) : QString());
}

// Inputs and window may have changed on other sheets, so the data is collected anew each time the
// script sheet comes up.
void TTagPropDlg::CalcControlChange() {
    if (CalcControl->currentWidget() == ScriptSheet) {
        BuildInputData();
    }
}
