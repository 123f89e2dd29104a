// The location tree of locations.htm. The page's rows carry the ids E<id> (expand
// button), S<id> (node picture), L<id> (name) and T<id> (the table of the children);
// aParentNodes lists [location id, parent id, code] for every location shown.

// The page opened in the content pane for a location; CONTENTID chooses it.
var iCurrContent = 0;
var aContentPages = ["recentvalues.htm", "history.htm", "map.htm", "player.htm", "chartsmenu.htm",
                     "reportsmenu.htm", "digitalassetsmenu.htm"];
var iSelected = 0;

function NodeId(el) {
  return parseInt(el.id.substring(1), 10);
}

function ParentOf(id) {
  for (var i = 0; i < aParentNodes.length; i++) {
    if (aParentNodes[i][0] === id) return aParentNodes[i][1];
  }
  return 0;
}

function ShowChildren(id, show) {
  var table = document.getElementById("T" + id);
  var button = document.getElementById("E" + id);
  if (!table) return;
  table.style.display = show ? "" : "none";
  if (button) button.src = show ? "collapse.gif" : "expand.gif";
}

function Toggle(id) {
  var table = document.getElementById("T" + id);
  if (table) ShowChildren(id, table.style.display === "none");
}

function Highlight(id) {
  var old = document.getElementById("L" + iSelected);
  if (old) old.className = "";
  var link = document.getElementById("L" + id);
  if (link) link.className = "selected";
  iSelected = id;
}

// Opens the chosen content page of a location; the start page adds what it offers to
// choose (the period, the form of the history).
function OpenContent(id) {
  var index = aContentPages[iCurrContent] ? iCurrContent : 0;
  var url = aContentPages[index] + "?locid=" + id;
  document.cookie = "LOCID=" + id + "; path=/; SameSite=Strict";
  if (window.top !== window && typeof window.top.qorvContentUrl === "function") {
    url = window.top.qorvContentUrl(index, aContentPages[index], id);
  }
  qorvOpen(url);
}

// Selects a location: shows the way to it, marks it and opens its content.
function SelectNode(id) {
  if (document.readyState === "loading") {  // called by the page itself: after the folding below
    iSelected = id;
    return;
  }
  for (var p = ParentOf(id); p > 0; p = ParentOf(p)) ShowChildren(p, true);
  Highlight(id);
  OpenContent(id);
}

function Click(el) {
  var id = NodeId(el);
  if (el.id.charAt(0) === "E") {
    Toggle(id);
  } else {
    Highlight(id);
    OpenContent(id);
  }
}

function DblClick(el) {
  Toggle(NodeId(el));
}

// Below the top location every branch starts folded.
window.addEventListener("DOMContentLoaded", function () {
  for (var i = 0; i < aParentNodes.length; i++) {
    ShowChildren(aParentNodes[i][0], aParentNodes[i][1] === 0);
  }
  if (iSelected) SelectNode(iSelected);
});
