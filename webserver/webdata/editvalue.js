// The value entry form (editvalue.htm).

function InitializeSetValuePage() {
  PeriodInit("", new Date());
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
