// The value entry form (editvalue.htm).

// The form also takes a comment on the tag at the chosen time.
function InitializeSetValuePage() {
  PeriodInit("", new Date());
  var form = document.createElement("table");
  form.id = "commentform";
  form.innerHTML = "<tr><td class=\"LABEL\" colspan=\"2\" id=\"labcomment\">Comment at this time</td></tr>" +
    "<tr><td class=\"VALUE\"><input class=\"COMMENT\" id=\"COMMENT\" type=\"text\" maxlength=\"250\"></td>" +
    "<td class=\"BUTTON\"><button id=\"btncomment\">Save comment</button></td></tr>";
  var values = document.getElementsByTagName("table")[0];
  values.parentNode.insertBefore(form, values.nextSibling);
  document.getElementById("btncomment").onclick = PostComment;
}

function PostComment() {
  var text = document.getElementById("COMMENT").value.trim();
  if (text === "") {
    qorvShowOutcome(false, "Type the comment first.");
    return;
  }
  document.getElementById("btncomment").disabled = true;
  qorvPost("postcomment.htm",
    { locid: qorvParam("locid"), tagid: qorvParam("tagid"), comment: text, timestamp: PeriodStamp("") },
    function (ok, outcome) {
      document.getElementById("btncomment").disabled = false;
      qorvShowOutcome(ok, outcome);
    });
}

function PostValue(locId, tagId, minimum, maximum) {
  var text = document.getElementById("VALUE").value.trim();
  var value = Number(text);
  if (text === "" || !isFinite(value)) {
    qorvShowOutcome(false, "The value must be a number, with a point for decimals.");
    return;
  }
  if (document.getElementById("VALUE").tagName === "INPUT" && maximum > minimum && (value < minimum || value > maximum)) {
    qorvShowOutcome(false, "The value lies outside the range " + minimum + " to " + maximum + ".");
    return;
  }
  document.getElementById("btnok").disabled = true;
  qorvPost("postvalue.htm", { locid: locId, tagid: tagId, value: text, timestamp: PeriodStamp("") },
    function (ok, outcome) {
      document.getElementById("btnok").disabled = false;
      qorvShowOutcome(ok, outcome);
    });
}
