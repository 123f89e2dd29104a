// The location map: the page sets iLocID, sTagIDs, aCharts (refresh ms, last refresh,
// spare, picture address), aInstruments (refresh ms, last refresh, spare) and
// iTagRefreshRate, then calls AdjustMapPosition and RefreshTimer every 100 ms.

// Centres the map in the window when the window is the larger.
function AdjustMapPosition() {
  var map = document.getElementById("MAPDIV");
  if (!map) return;
  var left = Math.max(0, Math.floor((window.innerWidth - map.offsetWidth) / 2));
  var top = Math.max(0, Math.floor((window.innerHeight - map.offsetHeight) / 2));
  map.style.left = left + "px";
  map.style.top = top + "px";
}
window.addEventListener("resize", function () { AdjustMapPosition(); });

function SetMapCell(id, text, className) {
  var cell = document.getElementById(id);
  if (!cell) return;
  cell.textContent = text === "" ? "\u00a0" : text;
  if (className) cell.className = className;
}

function UpdateMapTag(tag) {
  var id = tag.getAttribute("id");
  var hasValue = tag.getAttribute("value") !== "";
  var value = parseFloat(tag.getAttribute("value"));
  var lo = parseFloat(tag.getAttribute("lo")), hi = parseFloat(tag.getAttribute("hi"));
  var limitAlarm = hasValue && (!(value >= lo) || value > hi);
  var timeAlarm = tag.getAttribute("timealarm") === "1";
  SetMapCell("TAGVAL" + id, tag.getAttribute("_value"), limitAlarm ? "VALUE_ALARM" : "VALUE");
  SetMapCell("TAGTIME" + id, tag.getAttribute("_timestamp"), timeAlarm ? "TAGTIME_ALARM" : "TAGTIME");
}


// Asks again for a chart picture or report frame whose refresh time has come; the
// address changes so that no cache answers.
function RefreshItems(items, prefix, now) {
  for (var i = 0; i < items.length; i++) {
    var item = items[i];
    if (!item[1]) item[1] = now;
    if (now - item[1] < item[0]) continue;
    item[1] = now;
    var element = document.getElementById(prefix + (i + 1));
    if (!element) continue;
    var address = item.length > 3 ? item[3] : element.getAttribute("src");
    address = address.replace(/&amp;/g, "&").replace(/&qorvtime=\d+/, "");
    element.src = address + "&qorvtime=" + now;
  }
}

// Called every 100 ms by the page.
function RefreshTimer() {
  var now = new Date().getTime();
  RefreshItems(aCharts, "CHART", now);
  RefreshItems(aInstruments, "INS", now);
  if (now < iNextTagRefresh) return;
  iNextTagRefresh = now + iTagRefreshRate;
  qorvRefreshTags(iLocID, sTagIDs, UpdateMapTag);
}

// The trend of the last day.
function ShowTrend(tagId) {
  qorvOpen("trend.htm?locid=" + iLocID + "&tagid=" + tagId + "&" + qorvLastDay());
}

function EditSetpoints(tagId) {
  qorvOpen("editsetpoints.htm?locid=" + iLocID + "&tagid=" + tagId);
}

function EditValue(tagId) {
  qorvOpen("editvalue.htm?locid=" + iLocID + "&tagid=" + tagId);
}

function ShowLocation(locationId) {
  window.location.href = "map.htm?locid=" + locationId;
}
