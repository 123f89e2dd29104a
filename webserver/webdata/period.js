// The date and time lists of a form (ids Day, Mon, Year, Hour, Min, Sec, each with an
// optional prefix): filled with the current time, the days following month and year.

var aMonthNames = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function PeriodFill(id, from, to, selected, names) {
  var list = document.getElementById(id);
  if (!list) return;
  var keep = list.selectedIndex >= 0 ? parseInt(list.value, 10) : selected;
  list.options.length = 0;
  for (var i = from; i <= to; i++) {
    var text = names ? names[i - from] : (i < 10 ? "0" + i : String(i));
    list.options[list.options.length] = new Option(text, String(i), false, i === keep);
  }
  if (list.selectedIndex < 0) list.selectedIndex = list.options.length - 1;
}

function PeriodInit(prefix, date) {
  PeriodFill(prefix + "Year", date.getFullYear() - 10, date.getFullYear() + 1, date.getFullYear());
  PeriodFill(prefix + "Mon", 1, 12, date.getMonth() + 1, aMonthNames);
  PeriodFill(prefix + "Hour", 0, 23, date.getHours());
  PeriodFill(prefix + "Min", 0, 59, date.getMinutes());
  PeriodFill(prefix + "Sec", 0, 59, date.getSeconds());
  PeriodFill(prefix + "Day", 1, 31, date.getDate());
  PeriodChange(prefix);
}

// Keeps the day list to the days of the chosen month.
function PeriodChange(prefix) {
  var year = parseInt(document.getElementById(prefix + "Year").value, 10);
  var month = parseInt(document.getElementById(prefix + "Mon").value, 10);
  var days = new Date(year, month, 0).getDate();
  var day = Math.min(parseInt(document.getElementById(prefix + "Day").value, 10) || 1, days);
  var list = document.getElementById(prefix + "Day");
  list.selectedIndex = -1;
  PeriodFill(prefix + "Day", 1, days, day);
  list.value = String(day);
}

// Shows `date` in the lists.
function PeriodSet(prefix, date) {
  document.getElementById(prefix + "Year").value = String(date.getFullYear());
  document.getElementById(prefix + "Mon").value = String(date.getMonth() + 1);
  document.getElementById(prefix + "Day").value = "1";
  PeriodChange(prefix);
  document.getElementById(prefix + "Day").value = String(date.getDate());
  document.getElementById(prefix + "Hour").value = String(date.getHours());
  document.getElementById(prefix + "Min").value = String(date.getMinutes());
  document.getElementById(prefix + "Sec").value = String(date.getSeconds());
}

// The chosen time as "yyyymmddhhnnss".
function PeriodStamp(prefix) {
  var text = "";
  var ids = ["Year", "Mon", "Day", "Hour", "Min", "Sec"];
  for (var i = 0; i < ids.length; i++) {
    var value = parseInt(document.getElementById(prefix + ids[i]).value, 10);
    text += (i > 0 && value < 10 ? "0" : "") + value;
  }
  return text;
}
