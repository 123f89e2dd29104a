/*
 * Builds the text of five small scripts with the inputs each one needs, and the captions of the
 * list they are picked from. Captions and switch cases are tied by position alone, so a caption
 * inserted in the middle would shift the scripts behind it. The four arithmetic scripts loop over
 * aInputData, testing element 5 for an available value and calculating with element 2; the copy
 * script looks at the first input only.
 */
#include "desktop/tagconfig/tagdialog/script_templates.h"

namespace {

const QString kScriptLoopHead = QStringLiteral("for(var iTag=0; iTag<aInputData.length; iTag++)");
// The bare return ends the whole script without a result as soon as one input has no value.
const QString kScriptNoValue = QStringLiteral("  if(aInputData[iTag][5]<=0) return; //No value available");
// Begins with "else", so in a template it must directly follow kScriptNoValue, whose "if" it
// continues.
const QString kScriptStartValue =
    QStringLiteral("  else if(iTag==0) dResult = aInputData[iTag][2]; //Start value");

// Each line, the last included, ends with CR LF, the same form ParseScriptArchive gives a loaded
// script.
QString ScriptTemplateText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += line + QStringLiteral("\r\n");
    }
    return text;
}

}  // namespace

// The last caption sits at position 5, which is kScriptFromArchive, and has no case in
// ScriptTemplateAt.
QStringList ScriptTemplateCaptions() {
    return {QStringLiteral("= Copy"),     QStringLiteral("* Multiplication"), QStringLiteral("/ Division"),
            QStringLiteral("+ Addition"), QStringLiteral("- Subtraction"),    QStringLiteral("? Load script from file")};
}

TScriptTemplate ScriptTemplateAt(int position) {
    switch (position) {
        // Without an input, or without a value for it, this script runs to its end and returns
        // nothing.
        case 0:
            return {ScriptTemplateText({QStringLiteral("if(aInputData.length>0)"),
                                        QStringLiteral("  if(aInputData[0][5]>0)//Value available"),
                                        QStringLiteral("    return aInputData[0][2]; //return the value")}),
                    {{QStringLiteral("Tag to copy from"), QString()}}};
        // Starting from 1.0 needs no special first step: inputs 3 and 4 give 1 * 3 * 4 = 12.
        case 1:
            return {ScriptTemplateText({QStringLiteral("var dResult=1.0;"), QString(), kScriptLoopHead,
                                        QStringLiteral("{"), kScriptNoValue,
                                        QStringLiteral("  dResult *= aInputData[iTag][2]; //Multiply"),
                                        QStringLiteral("}"), QString(), QStringLiteral("return dResult;")}),
                    {{QStringLiteral("Tag to multiply"), QStringLiteral("Multiplicand")},
                     {QStringLiteral("Tag to multiply by"), QStringLiteral("Multiplier")}}};
        // The first input replaces the 0.0, so the order of the inputs matters: 12, 3 and 2 give
        // 12 / 3 / 2 = 2. The zero test comes after the start value, so a dividend of 0 is allowed
        // and only a zero divisor ends the script.
        case 2:
            return {ScriptTemplateText({QStringLiteral("var dResult=0.0;"), QString(), kScriptLoopHead,
                                        QStringLiteral("{"), kScriptNoValue, kScriptStartValue,
                                        QStringLiteral("  else if (aInputData[iTag][2]==0) return; //division by 0"),
                                        QStringLiteral("  else dResult /= aInputData[iTag][2]; //Divide"),
                                        QStringLiteral("}"), QString(), QStringLiteral("return dResult;")}),
                    {{QStringLiteral("Tag to divide"), QStringLiteral("Dividend")},
                     {QStringLiteral("Tag to divide by"), QStringLiteral("Divisor")}}};
        case 3:
            return {ScriptTemplateText({QStringLiteral("var dResult=0.0;"), QString(), kScriptLoopHead,
                                        QStringLiteral("{"), kScriptNoValue,
                                        QStringLiteral("  dResult += aInputData[iTag][2]; //Add"),
                                        QStringLiteral("}"), QString(), QStringLiteral("return dResult;")}),
                    {{QStringLiteral("Tag to add to"), QString()}, {QStringLiteral("Tag to add"), QString()}}};
        // As with division, the first input is the start value: 10, 3 and 2 give 5. Starting from
        // 0.0 without that step would give -15.
        case 4:
            return {ScriptTemplateText({QStringLiteral("var dResult=0.0;"), QString(), kScriptLoopHead,
                                        QStringLiteral("{"), kScriptNoValue, kScriptStartValue,
                                        QStringLiteral("  else dResult -= aInputData[iTag][2]; //Subtract"),
                                        QStringLiteral("}"), QString(), QStringLiteral("return dResult;")}),
                    {{QStringLiteral("Tag to subtract from"), QString()},
                     {QStringLiteral("Tag to subtract"), QString()}}};
        // Also covers -1, the position TCalcFunDlg gives for no choice.
        default:
            return {};
    }
}
