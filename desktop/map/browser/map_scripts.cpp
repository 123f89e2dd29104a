/*
 * Turns requests of the Map page into JavaScript text and the poll's answer back into a struct.
 * Each script is a fixed function expression applied to one JSON argument by Call, so the builders
 * only fill in keys. The poll function returns its result as JSON text, which ParseMapPollAnswer
 * decodes. The key names appear both in the C++ code and inside the script strings, and only
 * matching spelling ties them together.
 */
#include "desktop/map/browser/map_scripts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "desktop/map/values/map_tag_state.h"

namespace {

// The script's function applied to the JSON value.
QString Call(const char* function, const QJsonValue& argument) {
    // QJsonDocument takes only an object or an array as its root, so wrapping the value lets one
    // path serve both. Compact output matters: it ends at the closing bracket, while indented
    // output would add line breaks and the cut below would take the wrong characters. For example,
    // [{"max":5}] is cut to {"max":5}.
    QJsonArray wrapped{argument};
    QString json = QString::fromUtf8(QJsonDocument(wrapped).toJson(QJsonDocument::Compact));
    // The array's brackets are dropped: the argument itself is the JSON text.
    json = json.mid(1, json.size() - 2);
    return QStringLiteral("(") + QLatin1String(function) + QStringLiteral(")(") + json + QStringLiteral(");");
}

QJsonArray Strings(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

// A value that is no array gives an empty list, and an item that is no string gives an empty
// string.
QStringList StringsOf(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        list << item.toString();
    }
    return list;
}

// A request is an attribute (set by the page's own handlers) or, as older report pages
// write it, a property of the body; both are read and cleared.
const char* const kPollFunction = R"JS(function (d) {
  var r = {ready: false, action: '', source: '', reports: [], charts: []};
  if (!document.body || String(document.readyState).toLowerCase() !== 'complete') return JSON.stringify(r);
  r.ready = true;
  function take(b) {
    if (!b) return '';
    var a = b.getAttribute('action');
    if (a) { b.setAttribute('action', ''); return String(a).substring(0, d.max); }
    a = b.action;
    if (typeof a === 'string' && a) { b.action = ''; return a.substring(0, d.max); }
    return '';
  }
  function frameDocument(id) {
    var f = document.getElementById(id);
    return f && f.contentWindow ? f.contentWindow.document : null;
  }
  var a = take(document.body);
  if (a) { r.action = a; return JSON.stringify(r); }
  for (var i = 0; i < d.frames.length; i++) {
    try {
      var doc = frameDocument(d.frames[i]);
      a = take(doc && doc.body);
      if (a) { r.action = a; r.source = d.frames[i]; return JSON.stringify(r); }
    } catch (e) {}
  }
  for (var j = 0; j < d.bindReports.length; j++) {
    try {
      var rd = frameDocument(d.bindReports[j]);
      if (rd && String(rd.readyState).toLowerCase() === 'complete' && rd.body) {
        try { rd.body.action = ''; } catch (e) {}
        r.reports.push(d.bindReports[j]);
      }
    } catch (e) {}
  }
  for (var k = 0; k < d.bindCharts.length; k++) {
    if (document.getElementById(d.bindCharts[k])) r.charts.push(d.bindCharts[k]);
  }
  return JSON.stringify(r);
})JS";

// An id the page does not have is skipped, and a cell without new text, such as the name, only
// changes its class.
const char* const kCellsFunction = R"JS(function (cells) {
  function set(id, cls, html) {
    var e = document.getElementById(id);
    if (!e) return;
    if (html !== undefined) e.innerHTML = html;
    e.className = cls;
  }
  for (var i = 0; i < cells.length; i++) {
    var c = cells[i];
    set('TAGNAME' + c.id, c.nameClass);
    set('TAGTIME' + c.id, c.timeClass, c.timeText);
    set('TAGVAL' + c.id, c.valueClass, c.valueText);
  }
  return cells.length;
})JS";

// Blanking src first makes the following assignment load the frame again even when the URL has not
// changed. Each ParseXML call has its own try, so a report whose script throws does not stop the
// frames after it.
const char* const kRefreshFunction = R"JS(function (d) {
  var i, f;
  for (i = 0; i < d.charts.length; i++) {
    f = document.getElementById(d.charts[i].id);
    if (f) { f.src = ''; f.src = d.charts[i].src; }
  }
  for (i = 0; i < d.parse.length; i++) {
    try {
      f = document.getElementById(d.parse[i].id);
      if (f && f.contentWindow && typeof f.contentWindow.ParseXML === 'function') f.contentWindow.ParseXML(d.parse[i].xml);
    } catch (e) {}
  }
  for (i = 0; i < d.reload.length; i++) {
    f = document.getElementById(d.reload[i].id);
    if (f) f.src = d.reload[i].src;
  }
  return true;
})JS";

}  // namespace

QString MapPollScript(const TMapPollQuestion& question) {
    QJsonObject argument;
    argument.insert(QStringLiteral("max"), kMapActionTakenLength);
    argument.insert(QStringLiteral("frames"), Strings(question.reportFrames));
    argument.insert(QStringLiteral("bindReports"), Strings(question.bindReports));
    argument.insert(QStringLiteral("bindCharts"), Strings(question.bindCharts));
    return Call(kPollFunction, argument);
}

// A missing value becomes empty text, which parses to no object; each lookup then falls back to
// false, an empty string or an empty list.
TMapPollAnswer ParseMapPollAnswer(const QVariant& value) {
    TMapPollAnswer answer;
    const QJsonObject object = QJsonDocument::fromJson(value.toString().toUtf8()).object();
    answer.ready = object.value(QStringLiteral("ready")).toBool();
    // The limit is applied again here, so it holds whatever text came back.
    answer.action = object.value(QStringLiteral("action")).toString().left(kMapActionTakenLength);
    answer.actionSource = object.value(QStringLiteral("source")).toString();
    answer.boundReports = StringsOf(object.value(QStringLiteral("reports")));
    answer.boundCharts = StringsOf(object.value(QStringLiteral("charts")));
    return answer;
}

// The script appends the id to fixed prefixes: tag 12 changes TAGNAME12, TAGTIME12 and TAGVAL12.
QJsonObject MapCellJson(int tagId, const TMapTagCells& cells) {
    return QJsonObject{{QStringLiteral("id"), tagId},
                       {QStringLiteral("nameClass"), cells.nameClass},
                       {QStringLiteral("timeClass"), cells.timeClass},
                       {QStringLiteral("timeText"), cells.timeText},
                       {QStringLiteral("valueClass"), cells.valueClass},
                       {QStringLiteral("valueText"), cells.valueText}};
}

QString MapCellsScript(const QJsonArray& cells) {
    return Call(kCellsFunction, cells);
}

// The script works through charts, then parse, then reload, and passes over ids the page does not
// have.
QString MapFrameRefreshScript(const TMapFrameRefresh& refresh) {
    QJsonObject argument;
    argument.insert(QStringLiteral("charts"), refresh.charts);
    argument.insert(QStringLiteral("parse"), refresh.parse);
    argument.insert(QStringLiteral("reload"), refresh.reload);
    return Call(kRefreshFunction, argument);
}
