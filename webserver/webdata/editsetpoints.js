// The setpoint form (editsetpoints.htm).

// Without a dictionary the page's own texts stay.
function LoadDictionary(callback) {
  if (typeof callback === "function") callback();
}

function FieldValue(id) {
  var field = document.getElementById(id);
  return field ? field.value.trim() : "";
}

function ChangeSetpoints(locId, tagId) {
  var fields = {
    locid: locId, tagid: tagId, tagname: FieldValue("TAGNAME"), unitid: FieldValue("UNITID"),
    target: FieldValue("TARGET"), min: FieldValue("MINRANGE"), lolo: FieldValue("LOLOLIM"), lo: FieldValue("LOLIM"),
    hi: FieldValue("HILIM"), hihi: FieldValue("HIHILIM"), max: FieldValue("MAXRANGE"), hys: FieldValue("HYS")
  };
  qorvPost("postsetpoints.htm", fields, qorvShowOutcome);
}

function DeleteTag(locId, tagId) {
  if (!window.confirm("Remove this tag from its location?")) return;
  qorvPost("postdeletetag.htm", { locid: locId, tagid: tagId }, qorvShowOutcome);
}
