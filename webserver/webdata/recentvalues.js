// The recent values table: refreshes its cells from recentvalues.xml every
// iTagRefreshRate milliseconds (the page sets iLocID, sTagIDs and iTagRefreshRate).

var oDictionary = null;

// Calls back once the header texts may be translated; without a dictionary the
// page's own texts stay.
function LoadDictionary(callback) {
  if (typeof callback === "function") callback();
}

function TranslateTagHeaders() {
  if (!oDictionary) return;
  var ids = ["labname", "labgauge", "labvalue", "labunit", "labts", "labtarget", "lablolo", "lablo", "labhi", "labhihi"];
  for (var i = 0; i < ids.length; i++) {
    var cell = document.getElementById(ids[i]);
    if (cell && oDictionary[ids[i]]) cell.textContent = oDictionary[ids[i]];
  }
}

function SetCell(id, text, className) {
  var cell = document.getElementById(id);
  if (!cell) return;
  cell.textContent = text === "" ? "\u00a0" : text;
  if (className) cell.className = className;
}

function UpdateTag(tag) {
  var id = tag.getAttribute("id");
  var hasValue = tag.getAttribute("value") !== "";
  var value = parseFloat(tag.getAttribute("value"));
  var lo = parseFloat(tag.getAttribute("lo")), hi = parseFloat(tag.getAttribute("hi"));
  var lolo = parseFloat(tag.getAttribute("lolo")), hihi = parseFloat(tag.getAttribute("hihi"));
  var warning = hasValue && (!(value >= lo) || value > hi);
  var error = hasValue && (!(value >= lolo) || value > hihi);
  var timeAlarm = tag.getAttribute("timealarm") === "1";
  SetCell("VALUE" + id, tag.getAttribute("_value"), warning ? "VALUE_ALARM" : "VALUE");
  SetCell("TIMESTAMP" + id, tag.getAttribute("_timestamp"), timeAlarm ? "TIMESTAMP_ALARM" : "TIMESTAMP");
  var name = document.getElementById("TAG" + id);
  if (name) name.className = warning || timeAlarm ? "TAG_ALARM" : "TAG";
  var gauge = document.getElementById("GAUGE" + id);
  if (gauge) {
    var min = parseFloat(tag.getAttribute("min")), max = parseFloat(tag.getAttribute("max"));
    var width = hasValue && max > min ? Math.round((value - min) / (max - min) * 100) : 0;
    gauge.style.width = Math.max(0, Math.min(100, width)) + "%";
    gauge.className = error ? "GAUGEERROR" : warning ? "GAUGEWARNING" : "GAUGEOK";
  }
}

function RefreshTags() {
  qorvRefreshTags(iLocID, sTagIDs, UpdateTag);
}

// Called every 100 ms by the page.
function RefreshTimer() {
  var now = new Date().getTime();
  if (now < iNextTagRefresh) return;
  iNextTagRefresh = now + iTagRefreshRate;
  RefreshTags();
}

// The trend of the last day.
function ShowTrend(tagId) {
  qorvOpen("trend.htm?locid=" + iLocID + "&tagid=" + tagId + "&" + qorvLastDay());
}

function EditValue(tagId) {
  qorvOpen("editvalue.htm?locid=" + iLocID + "&tagid=" + tagId);
}

// Value entry (with comments) for users who may operate at this location: the server's
// value form answers them with its form and everybody else with a script that closes
// it (and refuses their posts in any case).
var sValueEntry = "checking";
function OfferValueEntry() {
  if (typeof sTagIDs === "undefined" || !sTagIDs) {
    sValueEntry = "refused";
    return;
  }
  var ids = sTagIDs.split(",");
  fetch("editvalue.htm?locid=" + iLocID + "&tagid=" + ids[0], { credentials: "same-origin" })
    .then(function (reply) { return reply.ok ? reply.text() : ""; })
    .then(function (html) {
      sValueEntry = html.indexOf("id=\"btnok\"") < 0 ? "refused" : "offered";
      if (sValueEntry !== "offered") return;
      for (var i = 0; i < ids.length; i++) {
        var name = document.getElementById("TAG" + ids[i]);
        var cell = name && name.parentNode.lastElementChild;
        if (!cell) continue;
        var button = document.createElement("button");
        button.id = "ENTRY" + ids[i];
        button.className = "ENTRY";
        button.title = "Enter a value or a comment";
        button.textContent = "Value\u2026";
        button.onclick = (function (id) { return function () { EditValue(id); }; })(ids[i]);
        cell.appendChild(button);
      }
    })
    .catch(function () { sValueEntry = "refused"; });
}
window.addEventListener("DOMContentLoaded", OfferValueEntry);

function EditSetpoints(tagId) {
  qorvOpen("editsetpoints.htm?locid=" + iLocID + "&tagid=" + tagId);
}
