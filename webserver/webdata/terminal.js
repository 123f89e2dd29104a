// The browser terminal of a location's logger. A post of locid=N, data=HEX and the
// form token to terminal.xml sends the typed bytes (hexadecimal pairs) and answers with what the collector sent since the
// last request, also as hexadecimal pairs, inside <terminal>. The first request links
// the session to the collector, which pairs it with the logger's next call; "+++" ends
// the link. Polling stops once the server says the terminal is not connected.

var sTerminalPending = "";   // typed, not yet sent (hexadecimal)
var bTerminalLinked = false;
var bTerminalBusy = false;
var bTerminalHangUp = false;  // "+++" goes alone, after what was typed before it
var nTerminalTimer = 0;
var sTerminalNotConnected = "ERROR: NOT CONNECTED\r\n";

function TerminalHex(text) {
  var hex = "";
  for (var i = 0; i < text.length; i++) {
    var code = text.charCodeAt(i) & 0xFF;
    hex += (code < 16 ? "0" : "") + code.toString(16).toUpperCase();
  }
  return hex;
}

function TerminalText(hex) {
  var text = "";
  for (var i = 0; i + 1 < hex.length; i += 2) text += String.fromCharCode(parseInt(hex.substr(i, 2), 16));
  return text;
}

function TerminalState(text) { document.getElementById("state").textContent = text; }

// Shows received text: a form feed starts a new line, a backspace removes a character,
// other control characters but line breaks and tabs are left out.
function TerminalShow(text) {
  var screen = document.getElementById("screen");
  var shown = screen.textContent;
  for (var i = 0; i < text.length; i++) {
    var c = text.charAt(i);
    var code = text.charCodeAt(i);
    if (c === "\f") shown += "\n";
    else if (code === 8) shown = shown.substring(0, shown.length - 1);
    else if (c === "\r") { if (text.charAt(i + 1) !== "\n") shown += "\n"; }
    else if (code >= 32 || c === "\n" || c === "\t") shown += c;
  }
  screen.textContent = shown.length > 100000 ? shown.substring(shown.length - 100000) : shown;
  screen.scrollTop = screen.scrollHeight;
}

function TerminalSchedule(ms) {
  if (nTerminalTimer) clearTimeout(nTerminalTimer);
  nTerminalTimer = bTerminalLinked ? setTimeout(TerminalPoll, ms) : 0;
}

function TerminalPoll() {
  nTerminalTimer = 0;
  if (bTerminalBusy) return TerminalSchedule(200);
  bTerminalBusy = true;
  var data = sTerminalPending;
  sTerminalPending = "";
  if (!data.length && bTerminalHangUp) {
    data = TerminalHex("+++");
    bTerminalHangUp = false;
  }
  var request = new XMLHttpRequest();
  request.open("POST", "terminal.xml", true);
  request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    bTerminalBusy = false;
    var hex = "";
    if (request.status === 200 && request.responseXML) {
      var node = request.responseXML.getElementsByTagName("terminal")[0];
      hex = node ? node.textContent : "";
    }
    var text = TerminalText(hex);
    if (text.length) TerminalShow(text);
    if (request.status !== 200 || text.indexOf(sTerminalNotConnected) >= 0) {
      bTerminalLinked = false;
      TerminalState("not connected");
    }
    TerminalSchedule(sTerminalPending.length || bTerminalHangUp ? 50 : 1000);
  };
  request.send("locid=" + encodeURIComponent(qorvParam("locid")) + "&data=" + data +
    "&token=" + encodeURIComponent(qorvFormToken()));
}

function TerminalConnect() {
  bTerminalLinked = true;
  bTerminalHangUp = false;
  TerminalState("connected");
  TerminalSchedule(0);
}

function TerminalDisconnect() {
  if (!bTerminalLinked) return;
  bTerminalHangUp = true;
  TerminalSchedule(0);
}

function TerminalType(text) {
  if (!bTerminalLinked) return;
  sTerminalPending += TerminalHex(text);
  TerminalSchedule(50);
}

function TerminalSendLine() {
  var line = document.getElementById("line");
  TerminalType(line.value + "\r");
  line.value = "";
}

function TerminalLineKey(event) {
  if (event.key === "Enter") {
    TerminalSendLine();
    return false;
  }
  return true;
}

// Keys typed on the screen itself go out one by one.
function TerminalStart() {
  document.getElementById("screen").addEventListener("keydown", function (event) {
    var keys = { Enter: "\r", Backspace: "\b", Tab: "\t", Escape: "\x1b" };
    if (keys[event.key] !== undefined) TerminalType(keys[event.key]);
    else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey) TerminalType(event.key);
    else if (event.ctrlKey && event.key.length === 1) TerminalType(String.fromCharCode(event.key.toUpperCase().charCodeAt(0) & 0x1F));
    else return;
    event.preventDefault();
  });
  TerminalConnect();
}
