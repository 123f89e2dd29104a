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

function ShowTrend(tagId) {
  qorvOpen("trend.htm?locid=" + iLocID + "&tagid=" + tagId);
}

function EditSetpoints(tagId) {
  qorvOpen("editsetpoints.htm?locid=" + iLocID + "&tagid=" + tagId);
}
