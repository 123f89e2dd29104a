// The start page: the location tree on the left, the chosen content page of the chosen
// location on the right. The tree (locations.js) opens the content through
// qorvContentUrl; the choice of page is kept in the cookie CONTENTID, the period is
// passed to every page that shows one as sop and eop ("yyyymmddhhnnss").

// Indexes into aContentPages of locations.js.
var kHistoryPage = 1;
var aPeriodPages = [false, true, true, true, true, true, true];
var iContent = 0;
var iLocation = 0;

function ContentCookie() {
  var cookies = document.cookie.split(";");
  for (var i = 0; i < cookies.length; i++) {
    var pair = cookies[i].replace(/^\s+/, "").split("=");
    if (pair[0] === "CONTENTID") {
      var index = parseInt(pair[1], 10);
      return index >= 0 && index < aPeriodPages.length ? index : 0;
    }
  }
  return 0;
}

function TreeWindow() {
  var frame = document.getElementById("tree");
  return frame ? frame.contentWindow : null;
}

function MarkContent(index) {
  iContent = index;
  for (var i = 0; i < aPeriodPages.length; i++) {
    var button = document.getElementById("page" + i);
    if (button) button.className = i === index ? "selected" : "";
  }
  document.getElementById("period").style.visibility = aPeriodPages[index] ? "visible" : "hidden";
  document.getElementById("historyoptions").style.display = index === kHistoryPage ? "" : "none";
}

// Opens the content page `index` for the chosen location and keeps the choice.
function ChooseContent(index) {
  document.cookie = "CONTENTID=" + index + "; path=/; max-age=31536000; SameSite=Strict";
  MarkContent(index);
  var tree = TreeWindow();
  if (tree && typeof tree.OpenContent === "function") {
    tree.iCurrContent = index;
    if (tree.iSelected) tree.OpenContent(tree.iSelected);
  }
}

// The address of content page `index` (a page of aContentPages) for a location.
function qorvContentUrl(index, page, locId) {
  MarkContent(index);
  iLocation = locId;
  var tree = TreeWindow();
  var link = tree && tree.document.getElementById("L" + locId);
  document.getElementById("locationname").textContent = link ? link.textContent : "";
  // A range of the list ends at the moment the page is opened.
  var seconds = parseInt(document.getElementById("range").value, 10);
  if (seconds > 0) {
    var end = new Date();
    PeriodSet("From", new Date(end.getTime() - seconds * 1000));
    PeriodSet("To", end);
  }
  var url = page;
  if (index === kHistoryPage) url = "history." + document.getElementById("format").value;
  url += "?locid=" + locId;
  if (aPeriodPages[index]) url += "&sop=" + PeriodStamp("From") + "&eop=" + PeriodStamp("To");
  if (index === kHistoryPage) url += "&groupby=" + document.getElementById("groupby").value;
  return url;
}

function ChooseRange() {
  ShowPeriod();
}

function PeriodEdited() {
  document.getElementById("range").value = "0";
}

function ShowPeriod() {
  ChooseContent(iContent);
}

window.addEventListener("DOMContentLoaded", function () {
  var end = new Date();
  PeriodInit("From", new Date(end.getTime() - 86400000));
  PeriodInit("To", end);
  MarkContent(ContentCookie());
});
