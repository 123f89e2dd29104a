// Helpers shared by every page of the web server.

// The value of a parameter of this page's address, "" when it has none.
function qorvParam(name) {
  var query = window.location.search.substring(1).split("&");
  for (var i = 0; i < query.length; i++) {
    var pair = query[i].split("=");
    if (decodeURIComponent(pair[0]) === name) {
      return pair.length > 1 ? decodeURIComponent(pair[1].replace(/\+/g, " ")) : "";
    }
  }
  return "";
}

// Opens a page in the content pane of the index page (or in this window without it).
function qorvOpen(url) {
  var target = window.top && window.top.document.getElementById("content");
  if (target) {
    target.src = url;
  } else {
    window.location.href = url;
  }
}

// Text for HTML built in the browser: the server's texts stay text.
function qorvEscape(text) {
  return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

// Asks recentvalues.xml for the newest values of the tags (ids joined by ",") and hands
// each <tag> element to `update`; one request at a time per page.
var bQorvRefreshing = false;
function qorvRefreshTags(locId, tagIds, update) {
  if (bQorvRefreshing || !tagIds) return;
  bQorvRefreshing = true;
  var request = new XMLHttpRequest();
  request.open("GET", "recentvalues.xml?locid=" + locId + "&tagids=" + encodeURIComponent(tagIds), true);
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    bQorvRefreshing = false;
    if (request.status !== 200 || !request.responseXML) return;
    var tags = request.responseXML.getElementsByTagName("tag");
    for (var i = 0; i < tags.length; i++) update(tags[i]);
  };
  request.send();
}
