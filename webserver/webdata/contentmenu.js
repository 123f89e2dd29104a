// The charts, reports and digital assets menus: shows the chosen chart or report below the list. The
// reports menu sets aFileExtensions, one extension per option (in option order).

// The menu's own parameters (location, period) passed on to the content.
function MenuParameters() {
  var query = window.location.search.substring(1);
  return query.replace(/(^|&)itemid=[^&]*/gi, "").replace(/^&/, "");
}

function ContentFrame() {
  var frame = document.getElementById("menucontent");
  if (!frame) {
    frame = document.createElement("iframe");
    frame.id = "menucontent";
    frame.name = "menucontent";
    document.body.appendChild(frame);
  }
  return frame;
}

function ShowContent() {
  var list = document.getElementById("itemlist");
  var frame = ContentFrame();
  if (!list || list.selectedIndex < 0) {
    frame.src = "about:blank";
    if (!document.getElementById("noitems")) {
      var note = document.createElement("p");
      note.id = "noitems";
      note.textContent = "Nothing to show here for this location.";
      document.body.insertBefore(note, frame);
    }
    return;
  }
  var id = encodeURIComponent(list.options[list.selectedIndex].value);
  var parameters = MenuParameters();
  var page = "chart.htm";
  if (document.title === "DIGITAL ASSETS MENU") {
    page = "digitalasset.htm";
  } else if (typeof aFileExtensions !== "undefined") {
    var extension = aFileExtensions[list.selectedIndex] || ".htm";
    page = "report" + extension;
  }
  frame.src = page + "?itemid=" + id + (parameters ? "&" + parameters : "");
}
