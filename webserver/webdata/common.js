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

// A time as the pages' parameters sop and eop take it: "yyyymmddhhnnss", local time.
function qorvStamp(date) {
  function pad(n) { return (n < 10 ? "0" : "") + n; }
  return "" + date.getFullYear() + pad(date.getMonth() + 1) + pad(date.getDate()) + pad(date.getHours()) +
    pad(date.getMinutes()) + pad(date.getSeconds());
}

// A time "yyyymmddhhnnss" (any tail may be missing) as a date; null when it is none.
function qorvParseStamp(text) {
  if (!/^\d{8}(\d{2}){0,3}$/.test(text)) return null;
  function part(from, to) { return text.length >= to ? parseInt(text.substring(from, to), 10) : 0; }
  return new Date(part(0, 4), part(4, 6) - 1, part(6, 8), part(8, 10), part(10, 12), part(12, 14));
}

// The last day up to now as the parameters sop and eop.
function qorvLastDay() {
  var end = new Date();
  return "sop=" + qorvStamp(new Date(end.getTime() - 86400000)) + "&eop=" + qorvStamp(end);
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

// Back to the page that opened this one: closes a pop-up window (reloading its opener),
// otherwise returns to the previous page of the pane.
function CloseWindow() {
  if (window.opener && !window.opener.closed) {
    window.opener.location.reload();
    window.close();
  } else {
    window.history.back();
  }
}

// The session's form token, which every change of data carries as its "token" field.
function qorvFormToken() {
  var cookies = document.cookie.split(";");
  for (var i = 0; i < cookies.length; i++) {
    var pair = cookies[i].replace(/^\s+/, "").split("=");
    if (pair[0] === "QORVFORM") return pair.length > 1 ? pair[1] : "";
  }
  return "";
}

// Sends a form to a page that changes data and calls done(ok, text) with the outcome
// the page states.
function qorvPost(page, fields, done) {
  var body = new URLSearchParams(fields);
  body.set("token", qorvFormToken());
  fetch(page, { method: "POST", body: body, credentials: "same-origin" })
    .then(function (reply) {
      return reply.text().then(function (html) {
        var outcome = new DOMParser().parseFromString(html, "text/html").getElementById("outcome");
        done(reply.ok, outcome ? outcome.textContent : reply.statusText);
      });
    })
    .catch(function (error) { done(false, String(error)); });
}

// Shows the outcome of a post below the form; goes back once it was stored.
function qorvShowOutcome(ok, text) {
  var line = document.getElementById("outcome");
  if (!line) {
    line = document.createElement("p");
    line.id = "outcome";
    document.body.appendChild(line);
  }
  line.className = ok ? "" : "ERROR";
  line.textContent = text;
  if (ok) setTimeout(CloseWindow, 800);
}
