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
